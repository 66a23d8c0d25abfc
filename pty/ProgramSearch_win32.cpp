#include <pty/ProgramSearch.h>

#include <core/platform/FileSystem.h>
#include <core/platform/TextConversion.h>

namespace pty
{

namespace
{
    constexpr bool isSeparator(wchar_t ch) noexcept
    {
        return ch == L'\\' || ch == L'/';
    }

    constexpr bool isDriveLetter(wchar_t ch) noexcept
    {
        return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z');
    }

    // "C:" and more.
    bool startsWithDrive(std::wstring_view text) noexcept
    {
        return text.size() >= 2 && isDriveLetter(text[0]) && text[1] == L':';
    }

    // The extension of the file name: from the last '.' of the name up to its first ':' (a
    // stream suffix), unless that '.' is the name's first character.
    bool hasExtension(std::wstring_view path) noexcept
    {
        auto const nameStart = path.find_last_of(L"\\/");
        auto name = nameStart == std::wstring_view::npos ? path : path.substr(nameStart + 1);
        if (startsWithDrive(name) && nameStart == std::wstring_view::npos)
            name.remove_prefix(2);
        name = name.substr(0, name.find(L':'));
        if (name == L"." || name == L"..")
            return false;
        auto const dot = name.rfind(L'.');
        return dot != std::wstring_view::npos && dot != 0;
    }

    std::filesystem::path join(std::wstring_view directory, std::wstring_view name)
    {
        if (name.empty() || startsWithDrive(name) || isSeparator(name.front()))
            return std::filesystem::path(name);
        auto joined = std::wstring(directory);
        auto const bareDrive = directory.size() == 2 && startsWithDrive(directory);
        if (!joined.empty() && !isSeparator(joined.back()) && !bareDrive)
            joined += L'\\';
        joined += name;
        return std::filesystem::path(std::move(joined));
    }
} // namespace

bool hasDirectoryPart(std::string_view name)
{
    auto const path = detail::nativePath(name);
    return path && path->has_parent_path();
}

std::optional<std::filesystem::path> executableCandidate(core::platform::FileSystem const& fileSystem,
                                                         std::filesystem::path candidate)
{
    // Only ".exe" is added, and only to a name without any extension.
    if (!hasExtension(candidate.native()))
        candidate += L".exe";
    if (fileSystem.exists(candidate))
        return candidate;
    return std::nullopt;
}

std::optional<std::string> searchPathList(std::filesystem::path const& name,
                                          std::string_view pathList,
                                          CandidateTest const& candidate)
{
    while (!pathList.empty())
    {
        auto const separator = pathList.find(';');
        auto const piece = pathList.substr(0, separator);
        pathList = separator == std::string_view::npos ? std::string_view {} : pathList.substr(separator + 1);
        auto const directory = core::platform::utf8ToUtf16(piece);
        if (piece.empty() || !directory)
            continue;
        if (auto found = candidate(join(*directory, name.native())))
            return core::platform::pathToUtf8(*found);
    }
    return std::nullopt;
}

namespace detail
{
    std::optional<std::filesystem::path> nativePath(std::string_view name)
    {
        // A name that is not UTF-8 is never found.
        auto wide = core::platform::utf8ToUtf16(name);
        return wide ? std::optional { std::filesystem::path(std::move(*wide)) } : std::nullopt;
    }

    std::filesystem::path placeOf(std::filesystem::path const& name, std::filesystem::path const& baseDirectory)
    {
        // Relative unless it starts with a drive, a colon and a separator, or has another root
        // name (a server share).
        auto const& text = name.native();
        auto const driveAbsolute = text.size() >= 3 && startsWithDrive(text) && isSeparator(text[2]);
        auto const otherRoot = name.has_root_name() && !startsWithDrive(text);
        return driveAbsolute || otherRoot || baseDirectory.empty() ? name : baseDirectory / name;
    }
} // namespace detail

} // namespace pty

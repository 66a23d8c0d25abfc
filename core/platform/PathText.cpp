/*
 * Turns paths into UTF-8 text with forward slashes and handles renames that change nothing but
 * letter case. genericPathText is the base, normalizedPathText builds on it, and isCaseOnlyRename
 * compares two normalized texts without touching the disk. recaseRename moves an entry in two
 * steps through a free sibling name, using the rename function its caller passes in.
 */
#include <core/platform/NativeFileSystem.h>
#include <core/platform/TextConversion.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace fs = std::filesystem;

namespace core::platform
{

namespace
{
    // Highest number tried for a recase sibling name; 1000 names are plenty for one directory.
    constexpr int LastRecaseCandidate = 999;

    struct ParentAndName
    {
        // Both views point into the text that was split, which has to outlive them.
        std::string_view parent;
        std::string_view name;
    };

    ParentAndName splitAtLastSlash(std::string_view text)
    {
        auto const slash = text.rfind('/');
        if (slash == std::string_view::npos)
            return { {}, text };
        return { text.substr(0, slash), text.substr(slash + 1) };
    }

    unsigned char lowerAscii(char byte)
    {
        // The C locale, which the program never changes: only A to Z fold.
        return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(byte)));
    }
} // namespace

std::string genericPathText(fs::path const& path)
{
    auto text = pathToUtf8(path);
    std::ranges::replace(text, '\\', '/');
    return text;
}

std::string normalizedPathText(fs::path const& path)
{
    auto const normal = path.lexically_normal();
    auto text = genericPathText(normal);
    // The root keeps its slash: "/" stays as it is and "C:/" keeps its three characters, while
    // "dir/" becomes "dir". The minimum of 1 keeps a lone slash from being stripped to nothing.
    auto const rootLength = std::max<std::size_t>(genericPathText(normal.root_path()).size(), 1);
    while (text.size() > rootLength && text.back() == '/')
        text.pop_back();
    return text;
}

bool isCaseOnlyRename(fs::path const& source, fs::path const& destination)
{
    auto const sourceText = normalizedPathText(source);
    auto const destinationText = normalizedPathText(destination);
    auto const [sourceParent, sourceName] = splitAtLastSlash(sourceText);
    auto const [destinationParent, destinationName] = splitAtLastSlash(destinationText);
    if (sourceName.empty() || destinationName.empty() || sourceName == destinationName)
        return false;
    // The parents must match exactly, case included: "a/x" to "A/X" is not a case-only rename,
    // "a/x" to "a/X" is.
    if (sourceParent != destinationParent || sourceName.size() != destinationName.size())
        return false;
    return std::ranges::equal(sourceName, destinationName, {}, lowerAscii, lowerAscii);
}

RecaseOutcome recaseRename(fs::path const& source, fs::path const& destination, RenameFunction const& rename)
{
    auto const parent = destination.parent_path();
    auto const name = destination.filename();

    auto candidate = std::optional<fs::path> {};
    for (auto n = 0; n <= LastRecaseCandidate && !candidate; ++n)
    {
        auto siblingName = name;
        // For the destination "README" the first name tried is "README.recase-0".
        siblingName += ".recase-" + std::to_string(n);
        auto const sibling = parent / siblingName;
        auto error = std::error_code {};
        // Anything there (a link or junction too) takes the name; a failed query does not.
        if (!fs::exists(fs::symlink_status(sibling, error)) || error)
            candidate = sibling;
    }
    if (!candidate)
        return { .success = false, .error = std::make_error_code(std::errc::file_exists), .leftAt = std::nullopt };

    auto error = std::error_code {};
    rename(source, *candidate, error);
    if (error)
        return { .success = false, .error = error, .leftAt = std::nullopt };

    // A failure from here on leaves the entry under the candidate name, so the code below tries to
    // move it back.
    rename(*candidate, destination, error);
    if (!error)
        return { .success = true, .error = {}, .leftAt = std::nullopt };

    auto rollback = std::error_code {};
    rename(*candidate, source, rollback);
    // The error is that of the second rename, not of the rollback. leftAt is set when the rollback
    // failed too, and names the place where the entry now is.
    return { .success = false, .error = error, .leftAt = rollback ? candidate : std::nullopt };
}

} // namespace core::platform

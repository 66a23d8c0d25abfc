/*
 * Implements the host file operations and canonicalPathText on the Win32 API. rename and copyFile
 * clear the error_code on success and otherwise fill it with the GetLastError value in the system
 * category, the form isDirectoryNotEmpty also knows how to read; createUniqueFile returns a
 * message instead. canonicalPathText opens the path, asks the handle for its final name and tidies
 * that text, and where one of these calls fails it falls back to the path's own text.
 */
#include <core/platform/NativeFileSystem.h>
#include <core/platform/NativeFileSystemHost.h>
#include <core/platform/TextConversion.h>

#include <cwctype>
#include <memory>
#include <random>
#include <string>

#include <windows.h>

namespace fs = std::filesystem;

namespace core::platform
{

namespace
{
    // Tries at new random names before giving up; with 62^6 names a clash is already rare.
    constexpr int TemporaryNameAttempts = 100;
    // The six X of the name template.
    constexpr int TemporaryNameLength = 6;
    constexpr std::wstring_view TemporaryNameCharacters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

    struct HandleCloser
    {
        void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
    };
    using UniqueHandle = std::unique_ptr<void, HandleCloser>;
} // namespace

namespace host
{
    bool isNonDirectory(fs::path const& path)
    {
        // The attributes are those of a link itself, not of its target. A missing path or a failed
        // query gives INVALID_FILE_ATTRIBUTES and so false; a junction or directory link carries
        // the directory bit and gives false too.
        auto const attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    void rename(fs::path const& source, fs::path const& destination, std::error_code& error)
    {
        // MOVEFILE_COPY_ALLOWED lets a file move to another volume by copy and delete, where the
        // POSIX rename fails with EXDEV.
        if (MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            error.clear();
        else
            error.assign(static_cast<int>(GetLastError()), std::system_category());
    }

    FileResult<fs::path> createUniqueFile(fs::path const& directory, std::string_view prefix)
    {
        // value() throws when the prefix is not well-formed UTF-8, so the caller has to keep to
        // the header's rule for it.
        auto const widePrefix = utf8ToUtf16(prefix).value();
        auto random = std::mt19937 { std::random_device {}() };
        // Both bounds are inclusive, hence size() - 1: with 62 characters the index runs from 0 to
        // 61.
        auto pick = std::uniform_int_distribution<std::size_t> { 0, TemporaryNameCharacters.size() - 1 };
        for (auto attempt = 0; attempt < TemporaryNameAttempts; ++attempt)
        {
            auto name = widePrefix + L"_";
            for (auto i = 0; i < TemporaryNameLength; ++i)
                name.push_back(TemporaryNameCharacters[pick(random)]);
            auto const path = directory / name;
            // CREATE_NEW: the name is taken and the file made in one step.
            auto const handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE)
            {
                // The caller gets a path, not an open file; the empty file stays behind and keeps
                // the name taken.
                CloseHandle(handle);
                return path;
            }
            // Just a name clash is worth another try. Other errors, such as a missing directory,
            // would meet the next name as well.
            if (auto const error = GetLastError(); error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return std::unexpected(std::string { "Failed to create temporary file" });
        }
        return std::unexpected(std::string { "Failed to create temporary file name" });
    }

    void copyFile(fs::path const& source, fs::path const& destination, bool overwrite, std::error_code& error)
    {
        // The run time's own copy takes every existing destination for the source itself (its
        // file identities are all zero) and refuses to overwrite it.
        if (CopyFileW(source.c_str(), destination.c_str(), overwrite ? FALSE : TRUE))
            error.clear();
        else
            error.assign(static_cast<int>(GetLastError()), std::system_category());
    }

    bool isDirectoryNotEmpty(std::error_code const& error)
    {
        // The second test matches the raw Win32 code directly, whether or not the library maps it
        // to the portable condition.
        return error == std::errc::directory_not_empty
               || (error.category() == std::system_category() && error.value() == ERROR_DIR_NOT_EMPTY);
    }
} // namespace host

std::string canonicalPathText(fs::path const& path)
{
    if (path.empty())
        return {};
    auto const fallback = genericPathText(path);
    // Desired access 0 and backup semantics: any file or directory opens, whatever its rights.
    auto const raw = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (raw == INVALID_HANDLE_VALUE)
        return fallback;
    // Wrapped after the check above, because unique_ptr takes null alone as empty and would pass
    // INVALID_HANDLE_VALUE to CloseHandle.
    auto const handle = UniqueHandle { raw };
    // With no buffer the call returns the size needed, terminating NUL included.
    auto const needed = GetFinalPathNameByHandleW(handle.get(), nullptr, 0, 0);
    if (needed == 0)
        return fallback;
    auto buffer = std::wstring(needed, L'\0');
    auto const length = GetFinalPathNameByHandleW(handle.get(), buffer.data(), needed, 0);
    // On success the length leaves out the NUL and so is below needed. A value of needed or more
    // means the name grew between the two calls.
    if (length == 0 || length >= needed)
        return fallback;
    buffer.resize(length);

    // Strip the long-path prefix: "\\?\UNC\server" is the share "\\server".
    constexpr std::wstring_view UncPrefix = L"\\\\?\\UNC\\";
    constexpr std::wstring_view LongPrefix = L"\\\\?\\";
    // The UNC form goes first, since it also starts with the shorter prefix.
    if (buffer.starts_with(UncPrefix))
        buffer = L"\\\\" + buffer.substr(UncPrefix.size());
    else if (buffer.starts_with(LongPrefix))
        buffer.erase(0, LongPrefix.size());
    // One spelling for the drive letter, so that "c:" and "C:" give equal text.
    if (buffer.size() >= 2 && buffer[1] == L':' && ((buffer[0] >= L'a' && buffer[0] <= L'z') || (buffer[0] >= L'A' && buffer[0] <= L'Z')))
        buffer[0] = static_cast<wchar_t>(std::towupper(buffer[0]));
    return genericPathText(fs::path { buffer });
}

} // namespace core::platform

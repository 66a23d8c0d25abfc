/*
 * Implements the file operations over std::filesystem and standard streams, with host functions
 * for what differs between platforms. Operations mostly collect a std::error_code, which `failure`
 * joins with the path into the returned text, while exists, isDirectory and the like drop the code
 * and answer false. Whole-file writes and stream openings each go through one shared helper. The
 * object's only state is the rename function given to the constructor, which rename uses directly
 * and also hands to the fallback for case-only changes.
 */
#include <core/platform/NativeFileSystem.h>
#include <core/platform/NativeFileSystemHost.h>
#include <core/platform/TextConversion.h>

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace core::platform
{

namespace
{
    using PathFormat = fmt::format_string<std::string>;
    using PathErrorFormat = fmt::format_string<std::string, std::string>;

    // Takes a text with two placeholders, the path first and the reason second; the overload below
    // takes a text with the path alone.
    std::unexpected<std::string> failure(PathErrorFormat text, fs::path const& path, std::error_code const& error)
    {
        return std::unexpected(fmt::format(text, pathToUtf8(path), errorMessage(error)));
    }

    std::unexpected<std::string> failure(PathFormat text, fs::path const& path)
    {
        return std::unexpected(fmt::format(text, pathToUtf8(path)));
    }

    DirectoryEntry makeEntry(fs::directory_entry const& entry, std::int32_t depth)
    {
        auto ignored = std::error_code {};
        // status follows links and symlink_status does not, so a link to a directory sets both
        // isDirectory and isSymlink, while a dangling link sets only isSymlink. Errors are
        // ignored: an entry that cannot be queried is still listed, with its flags false.
        auto const status = entry.status(ignored);
        auto const linkStatus = entry.symlink_status(ignored);
        return DirectoryEntry {
            .path = entry.path(),
            .isDirectory = fs::is_directory(status),
            .isRegularFile = fs::is_regular_file(status),
            .isSymlink = fs::is_symlink(linkStatus),
            .depth = depth,
        };
    }

    // One shared opener for the three stream kinds.
    template <typename Stream, typename Base>
    FileResult<std::unique_ptr<Base>> openFileStream(fs::path const& path, std::ios::openmode mode)
    {
        auto ignored = std::error_code {};
        // Tested before opening, because some hosts open a directory for reading without complaint
        // and fail only at the first read.
        if (fs::is_directory(path, ignored))
            return std::unexpected(std::string { "Is a directory" });
        errno = 0;
        auto stream = std::make_unique<Stream>(path, mode);
        if (!stream->is_open() || !stream->good())
        {
            // Copied at once, since later calls may overwrite errno. It was zeroed before the
            // open, so zero here means that the library left no reason.
            auto const error = errno;
            if (error != 0)
                return std::unexpected(std::generic_category().message(error));
            return std::unexpected(std::string { "Cannot open file" });
        }
        return std::unique_ptr<Base> { std::move(stream) };
    }

    // Writes through a stream that is flushed and closed before success is reported, so that a
    // failure to write buffered data at close (a full disk, say) is not lost.
    FileResult<void> writeWholeFile(fs::path const& path,
                                    std::string_view content,
                                    std::ios::openmode mode,
                                    PathFormat openFailure,
                                    PathFormat writeFailure)
    {
        // Binary mode keeps Windows from turning "\n" into "\r\n", so the bytes on disk are those
        // of `content`.
        auto stream = std::ofstream(path, mode | std::ios::binary);
        if (!stream.is_open())
            return failure(openFailure, path);
        stream.write(content.data(), static_cast<std::streamsize>(content.size()));
        stream.flush();
        stream.close();
        // Stream error bits stay set, so this one test after close covers the write, the flush and
        // the close.
        if (stream.fail())
            return failure(writeFailure, path);
        return {};
    }

    // The prefix may not lead out of the temporary directory or name another drive.
    bool isPlainFileNamePart(std::string_view prefix)
    {
        // The explicit length 4 takes in the NUL; without it the view would end after the colon
        // and a prefix holding NUL would pass. "report" and "a.b" are accepted, "a/b" and "a..b"
        // are not.
        return prefix.find_first_of(std::string_view { "/\\:\0", 4 }) == std::string_view::npos && !prefix.contains("..");
    }
} // namespace

NativeFileSystem::NativeFileSystem(RenameFunction rename): _rename { std::move(rename) }
{
}

bool NativeFileSystem::exists(fs::path const& path) const
{
    auto error = std::error_code {};
    auto const status = fs::status(path, error);
    // The status is that of a link's target, so a dangling link reads as false.
    return !error && fs::exists(status);
}

bool NativeFileSystem::isDirectory(fs::path const& path) const
{
    auto error = std::error_code {};
    return fs::is_directory(path, error);
}

bool NativeFileSystem::isRegularFile(fs::path const& path) const
{
    auto error = std::error_code {};
    return fs::is_regular_file(path, error);
}

bool NativeFileSystem::isSymlink(fs::path const& path) const
{
    auto error = std::error_code {};
    return fs::is_symlink(path, error);
}

bool NativeFileSystem::isNonDirectory(fs::path const& path) const
{
    return host::isNonDirectory(path);
}

fs::path NativeFileSystem::weaklyCanonical(fs::path const& path) const
{
    auto error = std::error_code {};
    auto canonical = fs::weakly_canonical(path, error);
    // An error gives back the input path unchanged, so the caller cannot tell from the result that
    // resolving failed.
    return error ? path : canonical;
}

fs::path NativeFileSystem::currentPath() const
{
    // The overload without an error code throws filesystem_error, for instance when the working
    // directory has been deleted.
    return fs::current_path();
}

FileResult<std::string> NativeFileSystem::readFile(fs::path const& path) const
{
    // An input stream opens a directory on some hosts; reading one is still no file.
    auto ignored = std::error_code {};
    if (fs::is_directory(path, ignored))
        return failure("Cannot open file: {}", path);
    auto stream = std::ifstream(path, std::ios::in | std::ios::binary);
    if (!stream.is_open() || !stream.good())
        return failure("Cannot open file: {}", path);
    auto content = std::ostringstream {};
    content << stream.rdbuf(); // an empty file leaves `content` failed and empty, which is right
    if (stream.bad())
        return failure("Error reading file: {}", path);
    // Moving the stream lets str() hand over its buffer instead of copying the whole content.
    return std::move(content).str();
}

FileResult<void> NativeFileSystem::writeFile(fs::path const& path, std::string_view content) const
{
    // Truncation happens at the open, so the former content is gone even if the write then fails.
    return writeWholeFile(path, content, std::ios::out | std::ios::trunc, "Cannot open file for writing: {}", "Error writing file: {}");
}

FileResult<void> NativeFileSystem::appendFile(fs::path const& path, std::string_view content) const
{
    return writeWholeFile(path, content, std::ios::out | std::ios::app, "Cannot open file for appending: {}", "Error appending to file: {}");
}

FileResult<std::unique_ptr<std::istream>> NativeFileSystem::openInputStream(fs::path const& path) const
{
    return openFileStream<std::ifstream, std::istream>(path, std::ios::in | std::ios::binary);
}

FileResult<std::unique_ptr<std::ostream>> NativeFileSystem::openOutputStream(fs::path const& path, WriteMode mode) const
{
    auto const tail = mode == WriteMode::Append ? std::ios::app : std::ios::trunc;
    return openFileStream<std::ofstream, std::ostream>(path, std::ios::out | std::ios::binary | tail);
}

FileResult<std::unique_ptr<std::iostream>> NativeFileSystem::openStream(fs::path const& path) const
{
    // Reading and writing without truncation requires the file to exist: a missing file is a
    // failure and is not created.
    return openFileStream<std::fstream, std::iostream>(path, std::ios::in | std::ios::out | std::ios::binary);
}

FileResult<void> NativeFileSystem::createDirectory(fs::path const& path) const
{
    auto error = std::error_code {};
    // False without an error means that the directory already existed, which the next step turns
    // into a failure. Parents are not made here.
    if (fs::create_directory(path, error))
        return {};
    if (!error)
        error = std::make_error_code(std::errc::file_exists); // the directory was already there
    return failure("Cannot create directory '{}': {}", path, error);
}

FileResult<void> NativeFileSystem::createDirectories(fs::path const& path) const
{
    auto error = std::error_code {};
    // The returned bool is left unread: false without an error only says that nothing new was
    // made, which counts as success here.
    fs::create_directories(path, error);
    if (error)
        return failure("Cannot create directories '{}': {}", path, error);
    return {};
}

FileResult<bool> NativeFileSystem::remove(fs::path const& path) const
{
    auto error = std::error_code {};
    // Removes a file, an empty directory or a link itself, never the link's target; a directory
    // with entries is an error.
    auto const removed = fs::remove(path, error);
    if (error)
        return failure("Cannot remove '{}': {}", path, error);
    return removed;
}

FileResult<std::uint64_t> NativeFileSystem::removeAll(fs::path const& path) const
{
    auto error = std::error_code {};
    // The plain removal comes first and settles the simple cases: a file, a link or an empty
    // directory gives 1, and a path where nothing exists gives 0. Only an error leads on to the
    // recursive removal.
    if (fs::remove(path, error))
        return 1;
    if (!error)
        return 0;
    // Some hosts answer a directory with entries with "access denied", so ask the directory too.
    auto ignored = std::error_code {};
    // symlink_status keeps a link to a directory from being taken for the directory itself. If
    // is_empty fails it returns false, so hasEntries becomes true and remove_all gets to report
    // its own error.
    auto const hasEntries = fs::is_directory(fs::symlink_status(path, ignored)) && !fs::is_empty(path, ignored);
    if (!host::isDirectoryNotEmpty(error) && !hasEntries)
        return failure("Cannot remove '{}': {}", path, error);
    error.clear();
    // The count includes the directory itself, so one holding two files gives 3. On failure some
    // entries may already be gone.
    auto const count = fs::remove_all(path, error);
    if (error)
        return failure("Cannot remove '{}': {}", path, error);
    return static_cast<std::uint64_t>(count);
}

FileResult<void> NativeFileSystem::copy(fs::path const& source, fs::path const& destination, CopyMode mode) const
{
    auto error = std::error_code {};
    host::copyFile(source, destination, mode == CopyMode::Overwrite, error);
    if (error)
        return std::unexpected(fmt::format("Cannot copy '{}' to '{}': {}", pathToUtf8(source), pathToUtf8(destination), errorMessage(error)));
    return {};
}

FileResult<void> NativeFileSystem::rename(fs::path const& source, fs::path const& destination) const
{
    auto error = std::error_code {};
    // The direct rename is tried first, and its error is final unless the names differ only in
    // case, such as "Readme.txt" and "README.txt".
    _rename(source, destination, error);
    if (!error)
        return {};
    auto const cannot = [&](std::error_code const& reason) {
        return fmt::format("Cannot rename '{}' to '{}': {}", pathToUtf8(source), pathToUtf8(destination), errorMessage(reason));
    };
    if (!isCaseOnlyRename(source, destination))
        return std::unexpected(cannot(error));
    // Uses the same injected function for its steps, so a substitute given to the constructor
    // governs the fallback too. From here on the reported reason is the fallback's, not that of
    // the first attempt.
    auto const outcome = recaseRename(source, destination, _rename);
    if (outcome.success)
        return {};
    // The file is then under neither the old nor the new name, so the message must say where to
    // find it.
    if (outcome.leftAt)
        return std::unexpected(fmt::format("{}; it is now at '{}'", cannot(outcome.error), pathToUtf8(*outcome.leftAt)));
    return std::unexpected(cannot(outcome.error));
}

FileResult<std::vector<DirectoryEntry>> NativeFileSystem::listDirectory(fs::path const& path) const
{
    auto error = std::error_code {};
    auto entries = std::vector<DirectoryEntry> {};
    auto iterator = fs::directory_iterator(path, fs::directory_options::none, error);
    // A failed increment sets the error and ends the loop; the entries gathered so far are then
    // discarded, so a caller never gets a partial list as a success.
    for (; !error && iterator != fs::directory_iterator {}; iterator.increment(error))
        entries.push_back(makeEntry(*iterator, 0));
    if (error)
        return failure("Cannot list directory '{}': {}", path, error);
    return entries;
}

Generator<DirectoryEntry> NativeFileSystem::walkDirectory(fs::path const& path, std::error_code* error) const
{
    // The body resumes after this call has returned, so the path is taken by value and lives in
    // the coroutine frame. The lambda captures nothing because the closure object itself is gone
    // by then. `error` is only a pointer, so its target must outlive the walk.
    return [](fs::path root, std::error_code* error) -> Generator<DirectoryEntry> {
        auto status = std::error_code {};
        // Directories that may not be read are passed over instead of ending the walk with an
        // error.
        auto iterator = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, status);
        // depth() is 0 for the root's children, so adding 1 gives them 1 and their own children 2.
        for (; !status && iterator != fs::recursive_directory_iterator {}; iterator.increment(status))
            co_yield makeEntry(*iterator, static_cast<std::int32_t>(iterator.depth() + 1));
        // Written only on failure, so the caller should start with a cleared code and read it once
        // the walk has ended.
        if (status && error)
            *error = status;
    }(path, error);
}

FileResult<std::uint64_t> NativeFileSystem::fileSize(fs::path const& path) const
{
    auto error = std::error_code {};
    auto const size = fs::file_size(path, error);
    // On failure file_size returns the largest uintmax_t value, so the error has to be tested
    // before the size is used.
    if (error)
        return failure("Cannot get file size '{}': {}", path, error);
    return static_cast<std::uint64_t>(size);
}

FileResult<fs::file_time_type> NativeFileSystem::lastWriteTime(fs::path const& path) const
{
    auto error = std::error_code {};
    auto const time = fs::last_write_time(path, error);
    if (error)
        return failure("Cannot get last write time '{}': {}", path, error);
    return time;
}

FileResult<fs::perms> NativeFileSystem::permissions(fs::path const& path) const
{
    auto error = std::error_code {};
    auto const status = fs::status(path, error);
    // A missing file may be reported through the status type alone; without this its unknown
    // permissions would be returned as a success.
    if (!error && !fs::exists(status))
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error)
        return failure("Cannot get permissions '{}': {}", path, error);
    return status.permissions();
}

FileResult<void> NativeFileSystem::setPermissions(fs::path const& path, fs::perms permissions) const
{
    auto error = std::error_code {};
    // `replace` makes the bits exactly those given, rather than adding or removing some, and a
    // link is followed to its target.
    fs::permissions(path, permissions, fs::perm_options::replace, error);
    if (error)
        return failure("Cannot set permissions '{}': {}", path, error);
    return {};
}

FileResult<fs::path> NativeFileSystem::createTemporaryFile(std::string_view prefix) const
{
    // The conversion serves only as a validity check and its result is dropped. The refused prefix
    // is escaped in the message because it may hold bytes that are not printable text.
    if (!utf8ToUtf16(prefix))
        return std::unexpected(fmt::format("Temporary file prefix is not UTF-8: {}", escapeBytes(prefix)));
    if (!isPlainFileNamePart(prefix))
        return std::unexpected(fmt::format("Temporary file prefix is not a plain file name: {}", escapeBytes(prefix)));
    auto error = std::error_code {};
    auto const directory = fs::temp_directory_path(error);
    if (error)
        return std::unexpected(fmt::format("Cannot use the temporary directory: {}", errorMessage(error)));
    return host::createUniqueFile(directory, prefix);
}

RenameFunction nativeRename()
{
    return &host::rename;
}

NativeFileSystem const& nativeFileSystem()
{
    // Callers share this instance; being const and holding only the rename function, it carries no
    // state from one call to the next.
    static NativeFileSystem const fileSystem { nativeRename() };
    return fileSystem;
}

} // namespace core::platform

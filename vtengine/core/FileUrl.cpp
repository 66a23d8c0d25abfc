/*
 * Turns directory reports and file links into local paths. parseFileUrl splits a text into host
 * and path, and isLocalUrlHost decides whether that host is this machine; link opening and the
 * choice of the working directory both build on that test. The remaining functions shorten a path
 * for display and read the identity against which hosts and contexts are compared.
 */
#include <vtengine/core/FileUrl.h>
#include <vtengine/core/PercentDecode.h>

#include <algorithm>

namespace vtengine
{

namespace
{

constexpr std::string_view FileScheme = "file://";
constexpr std::string_view MachineIdPath = "/etc/machine-id";

bool isAsciiLetter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool beginsWithDrive(std::string_view text) noexcept
{
    return text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == ':';
}

// "/C:/x" names the drive path "C:/x".
std::string_view withoutSlashBeforeDrive(std::string_view path) noexcept
{
    if (path.starts_with('/') && beginsWithDrive(path.substr(1)))
        path.remove_prefix(1);
    return path;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view firstLabel(std::string_view host) noexcept
{
    // Without a dot, find gives npos and substr keeps the whole host.
    return host.substr(0, host.find('.'));
}

} // namespace

std::optional<ParsedFileUrl> parseFileUrl(std::string text)
{
    auto host = std::string();
    auto path = std::string();
    if (text.starts_with(FileScheme))
    {
        auto body = std::string_view(text).substr(FileScheme.size());
        // Cut before decoding, so an encoded "%3F" or "%23" remains part of the path.
        body = body.substr(0, body.find_first_of("?#"));
        if (!body.empty() && !body.starts_with('/') && !beginsWithDrive(body))
            host = std::string(body.substr(0, body.find('/')));

        auto rawPath = std::string_view();
        if (beginsWithDrive(body))
            rawPath = body;
        else if (body.starts_with('/'))
            rawPath = withoutSlashBeforeDrive(body);
        else if (auto const slash = body.find('/'); slash != std::string_view::npos)
            rawPath = withoutSlashBeforeDrive(body.substr(slash));
        path = percentDecode(rawPath);
    }
    else
        path = text;

    // Checked after decoding, so that an encoded NUL is caught as well as a literal one.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    // text is moved only now: body and rawPath are views into it, and the plain path above is a
    // copy.
    return ParsedFileUrl { std::move(text), std::move(host), std::move(path) };
}

bool isLocalUrlHost(std::string_view host, std::string_view localHostName) noexcept
{
    if (host.empty())
        return true;
    // Only first labels count, so "box.lan" matches a local host named "box.example".
    auto const label = firstLabel(host);
    return equalsIgnoringAsciiCase(label, "localhost") || equalsIgnoringAsciiCase(label, firstLabel(localHostName));
}

std::optional<std::string> localPathFromFileUrl(std::string text, std::string_view localHostName, PathStyle style)
{
    auto url = parseFileUrl(std::move(text));
    if (!url || !isLocalUrlHost(url->host, localHostName) || url->path.empty())
        return std::nullopt;
    switch (style)
    {
        case PathStyle::Posix:
            if (beginsWithDrive(url->path))
                return std::nullopt;
            return std::move(url->path);
        case PathStyle::Windows: return std::move(url->path);
    }
    return std::nullopt;
}

std::optional<WorkingDirectory> resolveWorkingDirectory(TerminalContextTracker const& tracker,
                                                        ParsedFileUrl const& osc7,
                                                        LocalHostIdentity const& local,
                                                        bool acceptAnyHost)
{
    // A context directory that is not local is passed over unless acceptAnyHost is set, and the
    // OSC 7 directory gets its turn.
    if (auto context = tracker.activeWorkingDirectory(local);
        context && (acceptAnyHost || context->locality == DirectoryLocality::Local))
        return WorkingDirectory { std::move(context->path), DirectorySource::Context, context->locality };

    // An empty text stands for no OSC 7 report. A plain path has no host and so counts as local.
    if (!osc7.text.empty() && !osc7.path.empty())
    {
        auto const isLocal = isLocalUrlHost(osc7.host, local.hostName);
        if (acceptAnyHost || isLocal)
            return WorkingDirectory { osc7.path,
                                      DirectorySource::Osc7,
                                      isLocal ? DirectoryLocality::Local : DirectoryLocality::Remote };
    }
    return std::nullopt;
}

std::string abbreviateHome(std::string_view path, std::string_view home)
{
    if (home.empty() || !path.starts_with(home))
        return std::string(path);
    auto const rest = path.substr(home.size());
    if (rest.empty())
        return "~";
    // The slash proves a whole path component: with home "/home/ann", "/home/ann/src" becomes
    // "~/src" but "/home/annex" stays unchanged.
    if (rest.starts_with('/'))
        return "~" + std::string(rest);
    return std::string(path);
}

LocalHostIdentity readLocalHostIdentity(core::platform::FileSystem const& fileSystem, std::string hostName)
{
    auto machineId = std::string();
    // A failed read is no error; the machine id just stays empty.
    if (auto const content = fileSystem.readFile(std::filesystem::path(MachineIdPath)))
    {
        auto const line = std::string_view(*content).substr(0, content->find('\n'));
        // For a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an
        // empty id. The trim also drops the "\r" of a CRLF line end.
        machineId = line.substr(0, line.find_last_not_of(" \t\r\n") + 1);
    }
    return LocalHostIdentity { std::move(machineId), std::move(hostName) };
}

} // namespace vtengine

#pragma once

#include <pty/ProcessPlacement.h>
#include <pty/Pty.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pty
{

// The pseudo-terminal a process runs on: the Windows pseudo console, or a POSIX pty.
#if defined(_WIN32)
class ConPty;
using NativePty = ConPty;
#else
class UnixPty;
using NativePty = UnixPty;
#endif

// What a child is made from.
struct ProcessLaunch
{
    std::string program; // a name, a path, or a whole command line
    std::vector<std::string> arguments;
    std::filesystem::path workingDirectory; // empty: this program's current directory
    std::map<std::string, std::string> environment; // variables to set; an empty value removes one
    std::vector<std::string> removedVariables;      // inherited variables the child must not get
};

// A child program on its own pseudo-terminal. `start` starts the pseudo-terminal and then the
// child; an exit watcher thread records the child's status when it ends and closes the
// pseudo-terminal once the child's last output has been read. The `Pty` operations are those
// of the pseudo-terminal.
class Process final: public Pty
{
  public:
    struct NormalExit
    {
        int32_t exitCode = 0;
        bool operator==(NormalExit const&) const = default;
    };
    struct SignalExit
    {
        int32_t signal = 0;
        bool operator==(SignalExit const&) const = default;
    };
    using ExitStatus = std::variant<NormalExit, SignalExit>;

    Process(std::string program,
            std::vector<std::string> arguments,
            std::filesystem::path workingDirectory,
            std::map<std::string, std::string> environment,
            std::vector<std::string> removedVariables,
            std::unique_ptr<NativePty> pty,
            std::shared_ptr<ProcessPlacement> placement);
    Process(ProcessLaunch const& launch, std::unique_ptr<NativePty> pty, std::shared_ptr<ProcessPlacement> placement);
    // Must not run on the exit watcher. A child that still runs is killed and reaped.
    ~Process() override;

    Process(Process const&) = delete;
    Process& operator=(Process const&) = delete;

    StartResult start() override;
    PtySlave& slave() override;
    void close() override;
    void waitForClosed() override;
    [[nodiscard]] bool isClosed() const override;
    [[nodiscard]] std::optional<ReadResult> read(support::BufferObject<char>& storage,
                                                 std::optional<std::chrono::milliseconds> timeout,
                                                 std::size_t size) override;
    void wakeupReader() override;
    int write(std::string_view bytes) override;
    int tryWrite(std::string_view bytes) override;
    [[nodiscard]] PageSize pageSize() const noexcept override;
    void resizeScreen(PageSize cells, std::optional<ImageSize> pixels = std::nullopt) override;

    // False before a child was created; afterwards true until its exit status is known.
    [[nodiscard]] bool alive() const;
    [[nodiscard]] std::optional<ExitStatus> exitStatus() const;
    // Kills a live child at once and does not wait for it.
    void terminate();

    // Once the child has exited, the exit watcher closes the pseudo-terminal when a read has
    // taken the end of the output. Output left unread keeps it open until a reader takes it or
    // the owner closes it; after this long with nothing unread the watcher stops waiting for
    // processes that still hold the terminal (the child's orphans) and closes it.
    static constexpr auto DefaultDrainLimit = std::chrono::milliseconds(5000);
    // Sets that limit; before `start`.
    void setDrainLimit(std::chrono::milliseconds limit);

    // The shells to fall back on when the configured program cannot be started.
    static std::vector<std::string> loginShells();
    static std::filesystem::path userHomeDirectory();
    static std::string userName();

    struct Private;

  private:
    // Defined with Private, so that the shared constructors need not see it.
    struct PrivateDeleter
    {
        void operator()(Private* d) const noexcept;
    };
    using PrivatePointer = std::unique_ptr<Private, PrivateDeleter>;

    static PrivatePointer makePrivate(ProcessLaunch launch,
                                      std::unique_ptr<NativePty> pty,
                                      std::shared_ptr<ProcessPlacement> placement);

    // The pseudo-terminal the process owns; a precondition failure when it was given none.
    [[nodiscard]] Pty& pseudoTerminal() const;
    [[nodiscard]] bool childCreated() const;

    PrivatePointer _d;
};

// The platform's description of a signal number.
std::string signalDescription(int signal);

} // namespace pty

template <>
struct fmt::formatter<pty::Process::ExitStatus>: fmt::formatter<std::string_view>
{
    // "3 (normal exit)", "Killed (signal number 9)".
    auto format(pty::Process::ExitStatus const& status, fmt::format_context& ctx) const -> decltype(ctx.out())
    {
        auto const text = std::visit(
            [](auto const& value) {
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, pty::Process::NormalExit>)
                    return fmt::format("{} (normal exit)", value.exitCode);
                else
                    return fmt::format("{} (signal number {})", pty::signalDescription(value.signal), value.signal);
            },
            status);
        return fmt::formatter<std::string_view>::format(text, ctx);
    }
};

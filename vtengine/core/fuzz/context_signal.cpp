// Feeds each input as a sequence of OSC 3008 payloads (split at line feeds) into one tracker
// with small limits, and as an OSC 7 text into the file-URL parser.
#include <vtengine/core/FileUrl.h>
#include <vtengine/core/TerminalContext.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size)
{
    auto const input = std::string_view(reinterpret_cast<char const*>(data), size);
    // Limits this small let even a short input reach the refusal in apply() and the eviction in
    // retain().
    auto const limits = vtengine::ContextLimits { .maxDepth = 3, .maxRetained = 5 };
    auto tracker = vtengine::TerminalContextTracker(limits);
    auto scratch = std::string();
    auto const local = vtengine::LocalHostIdentity { "0123456789abcdef0123456789abcdef", "box.lan" };

    auto rest = input;
    while (!rest.empty())
    {
        auto const end = rest.find('\n');
        auto const payload = rest.substr(0, end);
        // Without another line feed the rest becomes empty, which ends the loop. Two line feeds in
        // a row give an empty payload, which the parser refuses.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (auto const signal = vtengine::parseContextSignal(payload, scratch))
        {
            // Aborting makes the fuzzer report a broken limit as a crash and keep the input.
            if (signal->identifier.empty() || signal->identifier.size() > vtengine::MaxContextIdentifierBytes)
                std::abort();
            tracker.apply(*signal);
        }
        if (tracker.activeStack().size() > limits.maxDepth || tracker.snapshot().size() > limits.maxRetained)
            std::abort();
        // Each open context must be retained as the very same object, not an equal copy, because
        // update() relies on that to reach the stack.
        for (auto const& record: tracker.activeStack())
            if (tracker.find(record->id) != record.get())
                std::abort();
        (void) tracker.localityOf(tracker.innermostId(), local);
    }

    if (auto const url = vtengine::parseFileUrl(std::string(input)))
    {
        // A NUL byte would cut the path short wherever it is used as a C string.
        if (url->path.find('\0') != std::string::npos)
            std::abort();
        (void) vtengine::resolveWorkingDirectory(tracker, *url, local, size % 2 == 0);
    }
    (void) vtengine::localPathFromFileUrl(std::string(input), "box", vtengine::PathStyle::Posix);
    return 0;
}

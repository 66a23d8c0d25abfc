// Clipboard handlers: OSC 52 (a selection and base64 text in one sequence) and OSC 5522 (typed,
// chunked reads and writes with status replies). Reading and writing both need the settings'
// permission; the Terminal checks it.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/OscPayloads.h>

#include <support/Base64.h>

#include <fmt/format.h>

namespace vtengine
{

namespace
{

// The most bytes one OSC 5522 write collects.
constexpr size_t MaxClipboardWriteBytes = 0x800000;
// The clipboard text of a read goes out in slices of this size.
constexpr size_t ClipboardReadSliceBytes = 4096;

// Both directions share this reply: a type other than Read is reported as "write", so the data
// chunks of a write answer under the same name as its start.
std::string statusReply(ClipboardRequestType type, std::string_view status)
{
    return fmt::format("\x1b]5522;type={}:status={}\x1b\\", type == ClipboardRequestType::Read ? "read" : "write", status);
}

} // namespace

ApplyResult Screen::setOrQueryClipboard(std::string_view payload)
{
    // Exactly one semicolon is accepted: "c;aGk=" splits into "c" and "aGk=", while "c" and
    // "c;a;b" are both invalid. Base64 itself has no semicolon, so valid data never trips this.
    auto const separator = payload.find(';');
    if (separator == std::string_view::npos || payload.find(';', separator + 1) != std::string_view::npos)
        return ApplyResult::Invalid;
    auto const selection = payload.substr(0, separator);
    auto const data = payload.substr(separator + 1);
    // An empty selection is accepted like "c"; another one, as in "p;?", is refused before the
    // clipboard is touched.
    if (!selection.empty() && selection != "c")
        return ApplyResult::Invalid;
    // A question mark is not a base64 character, so a query can't be confused with data to copy.
    if (data == "?")
        _terminal.answerClipboardQuery(selection);
    else
        (void) _terminal.copyToClipboard(support::base64::decodeToString(data));
    return ApplyResult::Ok;
}

ApplyResult Screen::handleClipboardExtension(std::string_view payload)
{
    auto const request = parseClipboardRequest(payload);
    if (!request)
        return ApplyResult::Invalid;
    auto const type = request->type;
    // The buffer and the writing flag live in the Terminal because a write spans several
    // sequences, and each call here handles just one.
    auto& buffer = _terminal.pendingClipboardWrite();
    // Ends a write and drops its collected text. clear() alone keeps the capacity for the next
    // write; release also asks for the memory back, for refused or oversized writes.
    auto const stopWriting = [&](bool release) {
        _terminal.setClipboardWriting(false);
        buffer.clear();
        if (release)
            buffer.shrink_to_fit();
    };

    switch (type)
    {
        case ClipboardRequestType::Read: {
            if (request->primary)
            {
                reply(statusReply(type, "ENOSYS"));
                return ApplyResult::Ok;
            }
            // Even the list of offered types tells the child about the clipboard: it needs the
            // permission to read too.
            if (!_settings.allowClipboardRead)
            {
                reply(statusReply(type, "EPERM"));
                return ApplyResult::Ok;
            }
            auto const textMime = support::base64::encode("text/plain");
            auto const wanted = support::base64::decodeToString(request->payload);
            if (wanted == ".")
            {
                reply(statusReply(type, "OK"));
                reply(fmt::format("\x1b]5522;type=read:status=DATA:mime={};\x1b\\", textMime));
                reply(statusReply(type, "DONE"));
                return ApplyResult::Ok;
            }
            // An empty request counts as asking for text. Otherwise the space-separated types are
            // tried until one matches: for "image/png text/plain" the first pass ends at 9, the
            // second starts at 10 and ends at the size, 20. Without a match there, start would
            // become 21 and end the loop.
            auto textWanted = wanted.empty();
            for (size_t start = 0; !textWanted && start <= wanted.size();)
            {
                auto const end = std::min(wanted.find(' ', start), wanted.size());
                textWanted = isPlainTextMimeType(std::string_view(wanted).substr(start, end - start));
                start = end + 1;
            }
            if (!textWanted)
            {
                reply(statusReply(type, "ENOSYS"));
                return ApplyResult::Ok;
            }
            // No clipboard text is treated as empty text: the child gets OK and DONE with no DATA
            // between them.
            auto const text = _terminal.readClipboard().value_or(std::string {});
            reply(statusReply(type, "OK"));
            // Each slice is encoded on its own. As 4096 is not a multiple of 3, the encoded slices
            // can't be joined and decoded as one; 10000 bytes go out as 4096, 4096 and 1808.
            for (size_t start = 0; start < text.size(); start += ClipboardReadSliceBytes)
                reply(fmt::format("\x1b]5522;type=read:status=DATA:mime={};{}\x1b\\", textMime,
                                  support::base64::encode(std::string_view(text).substr(start, ClipboardReadSliceBytes))));
            reply(statusReply(type, "DONE"));
            return ApplyResult::Ok;
        }
        case ClipboardRequestType::Write:
            if (request->primary)
            {
                reply(statusReply(type, "ENOSYS"));
                return ApplyResult::Ok;
            }
            if (!_settings.allowClipboardWrite)
            {
                // A refusal also ends a write already under way, so data chunks that follow are
                // invalid.
                stopWriting(true);
                reply(statusReply(type, "EPERM"));
                return ApplyResult::Ok;
            }
            // A new start discards whatever an unfinished write had collected.
            buffer.clear();
            _terminal.setClipboardWriting(true);
            return ApplyResult::Ok;
        case ClipboardRequestType::WriteAlias: return ApplyResult::Ok;
        case ClipboardRequestType::WriteData:
            // Data counts only between a start and its end; after DONE or an error, further chunks
            // are invalid until the next start.
            if (!_terminal.clipboardWriting())
                return ApplyResult::Invalid;
            if (!isPlainTextMimeType(request->mime))
            {
                stopWriting(false);
                reply(statusReply(type, "ENOSYS"));
                return ApplyResult::Ok;
            }
            // An empty payload marks the end of the write. The copy must come before stopWriting,
            // which clears the buffer.
            if (request->payload.empty())
            {
                (void) _terminal.copyToClipboard(buffer);
                stopWriting(false);
                reply(statusReply(type, "DONE"));
                return ApplyResult::Ok;
            }
            // The limit applies to decoded bytes and is inclusive: with 8388600 collected, 8 more
            // fit and 9 fail. An oversized chunk discards the whole write, so no truncated text
            // reaches the clipboard.
            if (auto const data = support::base64::decodeToString(request->payload); buffer.size() + data.size() <= MaxClipboardWriteBytes)
                buffer += data;
            else
            {
                stopWriting(true);
                reply(statusReply(type, "EIO"));
            }
            return ApplyResult::Ok;
    }
    return ApplyResult::Ok;
}

} // namespace vtengine

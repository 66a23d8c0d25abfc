#include <vtengine/vt/SequenceBuilder.h>

#include <core/log/MessageBuilder.h>

namespace vtengine::detail
{

uint16_t takeOscCode(std::string& payload)
{
    size_t consumed = 0;
    unsigned code = 0;
    while (consumed < payload.size() && payload[consumed] >= '0' && payload[consumed] <= '9')
        code = (code * 10 + static_cast<unsigned>(payload[consumed++] - '0')) & 0xFFFFu;

    if (consumed == 0 && !payload.empty() && payload.front() != ';')
    {
        // The byte is read unsigned: a high byte must not wrap onto a small code (0xFF as OSC 1,
        // 0xCC as OSC 52); its negation lies above every numbered OSC.
        code = (0x10000u - static_cast<unsigned char>(payload.front())) & 0xFFFFu;
        consumed = 1;
    }
    if (consumed < payload.size() && payload[consumed] == ';')
        ++consumed;

    payload.erase(0, consumed);
    return static_cast<uint16_t>(code);
}

void logParserError(std::string_view text)
{
    core::log::MessageBuilder(core::log::VtParserLog).append("Parser error: {}", text);
}

void logApcOverflow()
{
    if (!core::log::VtParserLog.listening())
        return;
    core::log::MessageBuilder(core::log::VtParserLog)
        .append("APC body exceeded {} bytes and was dropped. Chunked transmission (m=1) is the supported way to "
                "send a payload this large.",
                MaxApcBodyLength);
}

} // namespace vtengine::detail

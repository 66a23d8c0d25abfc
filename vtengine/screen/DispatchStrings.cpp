// OSC and DCS rows: an OSC function runs with its payload; a DCS function is hooked before its
// data string arrives and installs the receiver of that string in the parser.

#include <vtengine/screen/Screen.h>
#include <vtengine/screen/Terminal.h>
#include <vtengine/vt/DeviceAttributes.h>
#include <vtengine/vt/FunctionDefinitions.h>
#include <vtengine/vt/ParserExtension.h>
#include <vtengine/vt/MacroDefinition.h>
#include <vtengine/vt/Sequence.h>
#include <vtengine/screen/SimpleStringCollector.h>

#include <core/log/Category.h>
#include <core/log/MessageBuilder.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace vtengine
{

namespace
{

// The longest DECDLD data string kept: 96 glyphs of the largest cell with room to spare.
constexpr size_t MaxSoftFontDownload = 16384;

// The sets DECAUPSS can assign, with the least conformance level that offers each; a set without
// a character set of its own prints as US-ASCII.
struct SupplementalSetRow
{
    UserPreferredSupplementalSet set;
    VTType level;
};

constexpr std::array<SupplementalSetRow, 14> SupplementalSetRows { {
    { { '%', '5', false, std::nullopt }, VTType::VT320 },
    { { 0, 'A', false, CharsetId::USASCII }, VTType::VT100 },
    { { 0, '0', false, CharsetId::Special }, VTType::VT100 },
    { { 0, '>', false, CharsetId::Technical }, VTType::VT320 },
    { { '"', '?', false, std::nullopt }, VTType::VT510 },
    { { '"', '4', false, std::nullopt }, VTType::VT510 },
    { { '%', '0', false, std::nullopt }, VTType::VT510 },
    { { '&', '4', false, std::nullopt }, VTType::VT510 },
    { { 0, 'A', true, CharsetId::IsoLatin1Supplemental }, VTType::VT320 },
    { { 0, 'B', true, std::nullopt }, VTType::VT510 },
    { { 0, 'F', true, std::nullopt }, VTType::VT510 },
    { { 0, 'H', true, std::nullopt }, VTType::VT510 },
    { { 0, 'M', true, std::nullopt }, VTType::VT510 },
    { { 0, 'L', true, std::nullopt }, VTType::VT510 },
} };

// The assignable set a DECAUPSS designator (a final, or an intermediate and a final) names.
SupplementalSetRow const* findSupplementalSet(std::string_view designator, bool is96) noexcept
{
    if (designator.empty() || designator.size() > 2)
        return nullptr;
    auto const intermediate = designator.size() == 2 ? designator[0] : '\0';
    auto const final = designator.back();
    auto const row = std::ranges::find_if(SupplementalSetRows, [&](SupplementalSetRow const& candidate) {
        return candidate.set.intermediate == intermediate && candidate.set.finalByte == final && candidate.set.is96 == is96;
    });
    return row == SupplementalSetRows.end() ? nullptr : &*row;
}

} // namespace

std::optional<ApplyResult> Screen::applyStringFunction(uint32_t id, Sequence const& sequence)
{
    using namespace functions;
    switch (id)
    {
        case ITERM2.id():
            // Inline images ("File=") have no handler yet; every other payload is unknown.
            if (sequence.intermediates() == "Capabilities")
            {
                reportCapabilities();
                return ApplyResult::Ok;
            }
            return ApplyResult::Unsupported;

        case DECRQSS.id(): _terminal.installParserExtension(hookDECRQSS(sequence)); return ApplyResult::Ok;
        case XTGETTCAP.id(): _terminal.installParserExtension(hookXTGETTCAP(sequence)); return ApplyResult::Ok;
        case DECDMAC.id(): {
            auto const definition = parseMacroDefinition(sequence.paramOr(0, 0u), sequence.paramOr(1, 0u), sequence.paramOr(2, 0u));
            if (!definition)
                return ApplyResult::Invalid;
            auto& terminal = _terminal;
            _terminal.installParserExtension(std::make_unique<MacroBodyCollector>(
                definition->encoding, HostState::MacroSpace, [&terminal, definition = *definition](MacroBodyCollector::Body body) {
                    if (body)
                        terminal.defineMacro(definition.id, definition.deleteMode == 1, std::move(*body));
                    else if (!core::log::VtParserLog.disabled)
                        core::log::MessageBuilder(core::log::VtParserLog).append("DECDMAC: macro {} refused: its body is malformed or too long.", definition.id);
                }));
            return ApplyResult::Ok;
        }
        case DECUDK.id(): {
            auto const clear = sequence.paramOr(0, 0u) == 0;
            auto const lock = sequence.paramOr(1, 0u) == 0;
            auto& terminal = _terminal;
            _terminal.installParserExtension(std::make_unique<SimpleStringCollector>([&terminal, clear, lock](std::string_view text, bool) {
                terminal.programUserDefinedKeys(clear, lock, text);
            }));
            return ApplyResult::Ok;
        }
        case DECDLD.id(): {
            auto parameters = std::array<unsigned, 8> {};
            for (size_t i = 0; i < parameters.size(); ++i)
                parameters[i] = sequence.paramOr(i, 0u);
            auto& terminal = _terminal;
            _terminal.installParserExtension(std::make_unique<SimpleStringCollector>(
                [&terminal, parameters](std::string_view text, bool truncated) {
                    if (truncated)
                    {
                        if (!core::log::VtParserLog.disabled)
                            core::log::MessageBuilder(core::log::VtParserLog).append("DECDLD refused: the download is longer than {} bytes.", MaxSoftFontDownload);
                        return;
                    }
                    // The designation: intermediates, then one final character.
                    auto const final = std::ranges::find_if(text, [](char c) { return c < 0x20 || c > 0x2F; });
                    auto const length = final == text.end() ? text.size() : static_cast<size_t>(final - text.begin()) + 1;
                    terminal.defineDownloadableCharacterSet(parameters, text.substr(0, length), text.substr(length));
                },
                MaxSoftFontDownload));
            return ApplyResult::Ok;
        }
        case DECAUPSS.id():
            // Only a 94- (0) or 96-character (1) set can be assigned.
            if (sequence.paramOr(0, 0u) > 1)
                return ApplyResult::Invalid;
            _terminal.installParserExtension(hookDECAUPSS(sequence));
            return ApplyResult::Ok;
        default: return std::nullopt;
    }
}

std::unique_ptr<ParserExtension> Screen::hookDECAUPSS(Sequence const& sequence)
{
    auto const is96 = sequence.paramOr(0, 0u) == 1;
    auto& terminal = _terminal;
    return std::make_unique<SimpleStringCollector>([&terminal, is96](std::string_view text, bool truncated) {
        if (truncated)
            return;
        auto const* row = findSupplementalSet(text, is96);
        // A set newer than the level in force is refused, as the terminals of that level did.
        if (row && deviceAttributeLevel(terminal.terminalId()) >= deviceAttributeLevel(row->level))
            terminal.setUserPreferredSupplementalSet(row->set);
    });
}

} // namespace vtengine

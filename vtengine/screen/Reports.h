#pragma once

// Names and numbers the screen's reports share: the product it identifies as, and the settings a
// status-string request (DECRQSS) can ask for.

#include <support/PageSize.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace vtengine
{

// The name and version the version report (XTVERSION) gives.
inline constexpr std::string_view ProductName = "velmark";
inline constexpr std::string_view ProductVersion = "0.8.0.9335";

// The page number reports give for a page index: the alternate screen (the last page) counts as
// the first page.
[[nodiscard]] constexpr unsigned reportedPageNumber(size_t pageIndex) noexcept
{
    return pageIndex == 15 ? 1u : static_cast<unsigned>(pageIndex + 1);
}

// The value of a graphics-attribute request (XTSMGRAPHICS): none, a colour-register count or a
// size in pixels.
using GraphicsAttributeValue = std::variant<std::monostate, unsigned, pty::ImageSize>;

// The control function whose setting DECRQSS asks for, by the selector text that names it.
enum class RequestStatusString : uint8_t
{
    SGR = 0,      // "m"
    DECSCL = 1,   // "\"p"
    DECSCUSR = 2, // " q"
    DECSCA = 3,   // "\"q"
    DECSACE = 4,  // "*x"
    DECELF = 5,   // "+q"
    DECLFKC = 6,  // "*}"
    DECSMKR = 7,  // "+r"
    DECSTBM = 8,  // "r"
    DECSLRM = 9,  // "s"
    DECSLPP = 10, // "t"
    DECSCPP = 11, // "$|"
    DECSNLS = 12, // "*|"
    DECSASD = 13, // "$}"
    DECSSDT = 14, // "$~"
};

// The selector whose text is the whole of the given text; nothing for any other text.
[[nodiscard]] std::optional<RequestStatusString> statusStringSelector(std::string_view text) noexcept;

} // namespace vtengine

/*
 * Holds the constant data that sequence lookup and dispatch work from: each row is filled by
 * position in the field order of Function, so a value in the wrong slot still compiles if its type
 * fits. The rows are then listed a second time in inKeyOrder, which functionDefinitions exposes
 * outside the nested namespace. A new definition therefore needs a constant, an entry at the right
 * place in inKeyOrder, a higher DefinitionCount and a higher count for its category in
 * FunctionDefinitions.cpp. The assertions there reject a wrong order, equal ids and overlapping
 * parameter ranges at compile time.
 */
#pragma once

// The VT function definitions this terminal recognises, one constant per definition, and the
// table of all of them in key order (category, final byte, leader, intermediate, parameter
// range; OSC by code). Dispatch switches on `functions::NAME.id()`.

#include <vtengine/vt/Function.h>

#include <array>
#include <optional>

namespace vtengine
{

namespace functions
{

// C0
inline constexpr Function EOT { FunctionCategory::C0, 0, 0, '\x04', 0, 0, VTType::VT100, VTExtension::Standard, "EOT", "End of Transmission" };
// A C0 code lies below 0x40, so id() works with a negative offset: 7 - 0x40 = -57, shifted by 10
// bits is -58368, or 0xFFFF1C00. FunctionDefinitions.cpp asserts this very value, so a change to
// the id arithmetic shows up there.
inline constexpr Function BEL { FunctionCategory::C0, 0, 0, '\x07', 0, 0, VTType::VT100, VTExtension::Standard, "BEL", "Bell" };
// Leader, intermediate and both parameter bounds are 0 in every C0 row, so the control code alone
// orders these rows and tells them apart.
inline constexpr Function BS { FunctionCategory::C0, 0, 0, '\x08', 0, 0, VTType::VT100, VTExtension::Standard, "BS", "Backspace" };
inline constexpr Function TAB { FunctionCategory::C0, 0, 0, '\x09', 0, 0, VTType::VT100, VTExtension::Standard, "TAB", "Tab" };
// LF, VT and FF are three definitions with the neighbouring codes 0x0a to 0x0c and three ids, so a
// switch that treats them alike needs a case label for each.
inline constexpr Function LF { FunctionCategory::C0, 0, 0, '\x0a', 0, 0, VTType::VT100, VTExtension::Standard, "LF", "Line Feed" };
inline constexpr Function VT { FunctionCategory::C0, 0, 0, '\x0b', 0, 0, VTType::VT100, VTExtension::Standard, "VT", "Vertical Tab" };
inline constexpr Function FF { FunctionCategory::C0, 0, 0, '\x0c', 0, 0, VTType::VT100, VTExtension::Standard, "FF", "Form Feed" };
inline constexpr Function CR { FunctionCategory::C0, 0, 0, '\x0d', 0, 0, VTType::VT100, VTExtension::Standard, "CR", "Carriage Return" };
// LS1 and LS0 ask for a VT220, the other C0 rows for a VT100. The digit in the name is the G set
// and not the byte order: LS1 is 0x0e and LS0 is 0x0f, so LS1 has to come first in inKeyOrder.
inline constexpr Function LS1 { FunctionCategory::C0, 0, 0, '\x0e', 0, 0, VTType::VT220, VTExtension::Standard, "LS1", "Shift Out; Maps G1 into GL." };
// The highest C0 code and so the last C0 row. The ESC rows follow it whatever their final bytes
// are, because the category is compared before anything else.
inline constexpr Function LS0 { FunctionCategory::C0, 0, 0, '\x0f', 0, 0, VTType::VT220, VTExtension::Standard, "LS0", "Shift In; Maps G0 into GL (the default)." };

// ESC
inline constexpr Function SCS_G0_SPECIAL { FunctionCategory::ESC, 0, '(', '0', 0, 0, VTType::VT100, VTExtension::Standard, "SCS_G0_SPECIAL", "Set G0 to DEC Special" };
// The intermediate picks the G set, '(' for G0, ')' for G1, '*' for G2 and '+' for G3, and the
// final byte picks the character set. For one character set the rows sort by intermediate, 0x28 to
// 0x2B, which keeps G0 to G3 in that order.
inline constexpr Function SCS_G1_SPECIAL { FunctionCategory::ESC, 0, ')', '0', 0, 0, VTType::VT100, VTExtension::Standard, "SCS_G1_SPECIAL", "Set G1 to DEC Special" };
// G2 and G3 ask for a VT220, although the same character set in G0 and G1 is available from the
// VT100 on. The US-ASCII and British rows are split in the same way.
inline constexpr Function SCS_G2_SPECIAL { FunctionCategory::ESC, 0, '*', '0', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G2_SPECIAL", "Set G2 to DEC Special" };
// The final byte '0' is 0x30, so its offset is -16 and the shifted value 0xFFFFC000 already sets
// every bit where id() puts the parameter bounds. Two ESC rows with a final byte below 0x40
// therefore cannot be told apart by their bounds, just by intermediate and final byte.
inline constexpr Function SCS_G3_SPECIAL { FunctionCategory::ESC, 0, '+', '0', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G3_SPECIAL", "Set G3 to DEC Special" };
inline constexpr Function DECDHL_Top { FunctionCategory::ESC, 0, '#', '3', 0, 0, VTType::VT100, VTExtension::Standard, "DECDHL_Top", "Double-Height Line (Top Half)" };
// Shares the final byte '4' with the Dutch character sets and is separated from them by the
// intermediate. '#' is 0x23 and '(' is 0x28, so this row has to stand before SCS_G0_DUTCH.
inline constexpr Function DECDHL_Bottom { FunctionCategory::ESC, 0, '#', '4', 0, 0, VTType::VT100, VTExtension::Standard, "DECDHL_Bottom", "Double-Height Line (Bottom Half)" };
inline constexpr Function SCS_G0_DUTCH { FunctionCategory::ESC, 0, '(', '4', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_DUTCH", "Set G0 to Dutch" };
inline constexpr Function SCS_G1_DUTCH { FunctionCategory::ESC, 0, ')', '4', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_DUTCH", "Set G1 to Dutch" };
inline constexpr Function DECSWL { FunctionCategory::ESC, 0, '#', '5', 0, 0, VTType::VT100, VTExtension::Standard, "DECSWL", "Single-Width Line" };
// A missing intermediate is stored as 0 and sorts before '#', so DECBI precedes DECDWL although
// both end in '6'. The same holds for DECRS and DECALN, which both end in '8'.
inline constexpr Function DECBI { FunctionCategory::ESC, 0, 0, '6', 0, 0, VTType::VT100, VTExtension::Standard, "DECBI", "Back Index" };
inline constexpr Function DECDWL { FunctionCategory::ESC, 0, '#', '6', 0, 0, VTType::VT100, VTExtension::Standard, "DECDWL", "Double-Width Line" };
inline constexpr Function DECSC { FunctionCategory::ESC, 0, 0, '7', 0, 0, VTType::VT100, VTExtension::Standard, "DECSC", "Save Cursor" };
inline constexpr Function DECRS { FunctionCategory::ESC, 0, 0, '8', 0, 0, VTType::VT100, VTExtension::Standard, "DECRS", "Restore Cursor" };
// The '#' is all that separates this from DECRS: with 0 in the intermediate slot the two would
// have equal keys, and the strict order check would fail.
inline constexpr Function DECALN { FunctionCategory::ESC, 0, '#', '8', 0, 0, VTType::VT100, VTExtension::Standard, "DECALN", "Screen Alignment Pattern" };
inline constexpr Function DECFI { FunctionCategory::ESC, 0, 0, '9', 0, 0, VTType::VT100, VTExtension::Standard, "DECFI", "Forward Index" };
// Here '=' is the final byte and the leader slot stays 0. In CSI rows such as DA3 the same byte
// stands in the leader slot, where id() treats it differently.
inline constexpr Function DECKPAM { FunctionCategory::ESC, 0, 0, '=', 0, 0, VTType::VT100, VTExtension::Standard, "DECKPAM", "Keypad Application Mode" };
inline constexpr Function SCS_G0_SWISS { FunctionCategory::ESC, 0, '(', '=', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_SWISS", "Set G0 to Swiss" };
inline constexpr Function SCS_G1_SWISS { FunctionCategory::ESC, 0, ')', '=', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_SWISS", "Set G1 to Swiss" };
// The offset of '>' is 0x3E - 0x40 = -2, which id() shifts to 0xFFFFF800 before the category is
// merged into the low three bits.
inline constexpr Function DECKPNM { FunctionCategory::ESC, 0, 0, '>', 0, 0, VTType::VT100, VTExtension::Standard, "DECKPNM", "Keypad Numeric Mode" };
inline constexpr Function SCS_G0_TECHNICAL { FunctionCategory::ESC, 0, '(', '>', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_TECHNICAL", "Set G0 to DEC Technical" };
inline constexpr Function SCS_G1_TECHNICAL { FunctionCategory::ESC, 0, ')', '>', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_TECHNICAL", "Set G1 to DEC Technical" };
// '@' is 0x40, so the final byte adds 0 to the id, and from this row on the ESC ids no longer have
// their high bits set. What remains besides the category is '%': 0x25 - 0x1F = 6, shifted by 6
// bits, is 384.
inline constexpr Function DOCS_DEFAULT { FunctionCategory::ESC, 0, '%', '@', 0, 0, VTType::VT100, VTExtension::Standard, "DOCS_DEFAULT", "Select default (ISO 8859-1) character set" };
// British and US-ASCII are open to a VT100 in G0 and G1. The other national sets, from Dutch to
// Spanish, ask for a VT220 in both.
inline constexpr Function SCS_G0_BRITISH { FunctionCategory::ESC, 0, '(', 'A', 0, 0, VTType::VT100, VTExtension::Standard, "SCS_G0_BRITISH", "Set G0 to British" };
inline constexpr Function SCS_G1_BRITISH { FunctionCategory::ESC, 0, ')', 'A', 0, 0, VTType::VT100, VTExtension::Standard, "SCS_G1_BRITISH", "Set G1 to British" };
// Of the national sets, British and US-ASCII have rows for G2 and G3 as well; the others can be
// designated to G0 and G1 alone.
inline constexpr Function SCS_G2_BRITISH { FunctionCategory::ESC, 0, '*', 'A', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G2_BRITISH", "Set G2 to British" };
inline constexpr Function SCS_G3_BRITISH { FunctionCategory::ESC, 0, '+', 'A', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G3_BRITISH", "Set G3 to British" };
inline constexpr Function SCS_G0_USASCII { FunctionCategory::ESC, 0, '(', 'B', 0, 0, VTType::VT100, VTExtension::Standard, "SCS_G0_USASCII", "Set G0 to USASCII" };
inline constexpr Function SCS_G1_USASCII { FunctionCategory::ESC, 0, ')', 'B', 0, 0, VTType::VT100, VTExtension::Standard, "SCS_G1_USASCII", "Set G1 to USASCII" };
inline constexpr Function SCS_G2_USASCII { FunctionCategory::ESC, 0, '*', 'B', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G2_USASCII", "Set G2 to USASCII" };
inline constexpr Function SCS_G3_USASCII { FunctionCategory::ESC, 0, '+', 'B', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G3_USASCII", "Set G3 to USASCII" };
inline constexpr Function SCS_G0_FINNISH { FunctionCategory::ESC, 0, '(', 'C', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_FINNISH", "Set G0 to Finnish" };
inline constexpr Function SCS_G1_FINNISH { FunctionCategory::ESC, 0, ')', 'C', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_FINNISH", "Set G1 to Finnish" };
inline constexpr Function IND { FunctionCategory::ESC, 0, 0, 'D', 0, 0, VTType::VT100, VTExtension::Standard, "IND", "Index" };
inline constexpr Function NEL { FunctionCategory::ESC, 0, 0, 'E', 0, 0, VTType::VT100, VTExtension::Standard, "NEL", "Next Line" };
inline constexpr Function SCS_G0_NORWEGIAN { FunctionCategory::ESC, 0, '(', 'E', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_NORWEGIAN", "Set G0 to Norwegian/Danish" };
inline constexpr Function SCS_G1_NORWEGIAN { FunctionCategory::ESC, 0, ')', 'E', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_NORWEGIAN", "Set G1 to Norwegian/Danish" };
// The space, 0x20, is the lowest byte allowed as an intermediate. id() subtracts 0x1F rather than
// 0x20 so that a space counts as 1 and stays different from no intermediate at all.
inline constexpr Function S7C1T { FunctionCategory::ESC, 0, ' ', 'F', 0, 0, VTType::VT220, VTExtension::Standard, "S7C1T", "Select 7-bit C1 Control Transmission" };
inline constexpr Function S8C1T { FunctionCategory::ESC, 0, ' ', 'G', 0, 0, VTType::VT220, VTExtension::Standard, "S8C1T", "Select 8-bit C1 Control Transmission" };
// Ends in 'G' like S8C1T. The space in that row sorts before the '%' here, 0x20 against 0x25.
inline constexpr Function DOCS_UTF8 { FunctionCategory::ESC, 0, '%', 'G', 0, 0, VTType::VT100, VTExtension::Standard, "DOCS_UTF8", "Select UTF-8 character set" };
inline constexpr Function HTS { FunctionCategory::ESC, 0, 0, 'H', 0, 0, VTType::VT100, VTExtension::Standard, "HTS", "Horizontal Tab Set" };
inline constexpr Function SCS_G0_SWEDISH { FunctionCategory::ESC, 0, '(', 'H', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_SWEDISH", "Set G0 to Swedish" };
inline constexpr Function SCS_G1_SWEDISH { FunctionCategory::ESC, 0, ')', 'H', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_SWEDISH", "Set G1 to Swedish" };
inline constexpr Function SCS_G0_GERMAN { FunctionCategory::ESC, 0, '(', 'K', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_GERMAN", "Set G0 to German" };
inline constexpr Function SCS_G1_GERMAN { FunctionCategory::ESC, 0, ')', 'K', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_GERMAN", "Set G1 to German" };
inline constexpr Function RI { FunctionCategory::ESC, 0, 0, 'M', 0, 0, VTType::VT100, VTExtension::Standard, "RI", "Reverse Index" };
inline constexpr Function SS2 { FunctionCategory::ESC, 0, 0, 'N', 0, 0, VTType::VT220, VTExtension::Standard, "SS2", "Single Shift Select (G2 Character Set)" };
inline constexpr Function SS3 { FunctionCategory::ESC, 0, 0, 'O', 0, 0, VTType::VT220, VTExtension::Standard, "SS3", "Single Shift Select (G3 Character Set)" };
inline constexpr Function SCS_G0_FRENCHCANADIAN { FunctionCategory::ESC, 0, '(', 'Q', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_FRENCHCANADIAN", "Set G0 to French Canadian" };
inline constexpr Function SCS_G1_FRENCHCANADIAN { FunctionCategory::ESC, 0, ')', 'Q', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_FRENCHCANADIAN", "Set G1 to French Canadian" };
inline constexpr Function SCS_G0_FRENCH { FunctionCategory::ESC, 0, '(', 'R', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_FRENCH", "Set G0 to French" };
inline constexpr Function SCS_G1_FRENCH { FunctionCategory::ESC, 0, ')', 'R', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_FRENCH", "Set G1 to French" };
inline constexpr Function SPA { FunctionCategory::ESC, 0, 0, 'V', 0, 0, VTType::VT220, VTExtension::Standard, "SPA", "Start of Protected Area; protects written cells against erases." };
inline constexpr Function EPA { FunctionCategory::ESC, 0, 0, 'W', 0, 0, VTType::VT220, VTExtension::Standard, "EPA", "End of Protected Area; stops protecting newly written cells." };
// The VT52 group has its own 'Z' row, VT52_DECID. The category keeps the two apart in the key as
// well as in the id, so each can be answered in its own way.
inline constexpr Function DECID { FunctionCategory::ESC, 0, 0, 'Z', 0, 0, VTType::VT100, VTExtension::Standard, "DECID", "Identify Terminal" };
inline constexpr Function SCS_G0_SPANISH { FunctionCategory::ESC, 0, '(', 'Z', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G0_SPANISH", "Set G0 to Spanish" };
inline constexpr Function SCS_G1_SPANISH { FunctionCategory::ESC, 0, ')', 'Z', 0, 0, VTType::VT220, VTExtension::Standard, "SCS_G1_SPANISH", "Set G1 to Spanish" };
// Final bytes are compared as numbers and not as letters, so the lower-case 'c' (0x63) follows 'Z'
// (0x5A) with its character-set rows.
inline constexpr Function RIS { FunctionCategory::ESC, 0, 0, 'c', 0, 0, VTType::VT100, VTExtension::Standard, "RIS", "Reset to Initial State (Hard Reset)" };
inline constexpr Function LS2 { FunctionCategory::ESC, 0, 0, 'n', 0, 0, VTType::VT220, VTExtension::Standard, "LS2", "Locking Shift 2; Maps G2 into GL." };
inline constexpr Function LS3 { FunctionCategory::ESC, 0, 0, 'o', 0, 0, VTType::VT220, VTExtension::Standard, "LS3", "Locking Shift 3; Maps G3 into GL." };
// The shifts into GR run backwards along the byte values: '|' is G3, '}' is G2 and '~' is G1. Key
// order therefore lists them as LS3R, LS2R, LS1R.
inline constexpr Function LS3R { FunctionCategory::ESC, 0, 0, '|', 0, 0, VTType::VT220, VTExtension::Standard, "LS3R", "Locking Shift 3 Right; Maps G3 into GR." };
inline constexpr Function LS2R { FunctionCategory::ESC, 0, 0, '}', 0, 0, VTType::VT220, VTExtension::Standard, "LS2R", "Locking Shift 2 Right; Maps G2 into GR." };
inline constexpr Function LS1R { FunctionCategory::ESC, 0, 0, '~', 0, 0, VTType::VT220, VTExtension::Standard, "LS1R", "Locking Shift 1 Right; Maps G1 into GR." };

// CSI
inline constexpr Function ICH { FunctionCategory::CSI, 0, 0, '@', 0, 1, VTType::VT420, VTExtension::Standard, "ICH", "Insert characters" };
// Differs from ICH by the space alone. In the ids this is 1 << 6, so ICH is 2097154 and SL
// 2097218.
inline constexpr Function SL { FunctionCategory::CSI, 0, ' ', '@', 0, 1, VTType::VT420, VTExtension::Standard, "SL", "Scroll Left" };
// Bounds of 0 and 1 let the count be left out. selector() reports the lower bound, so for this row
// it carries an argc of 0.
inline constexpr Function CUU { FunctionCategory::CSI, 0, 0, 'A', 0, 1, VTType::VT100, VTExtension::Standard, "CUU", "Move cursor up" };
inline constexpr Function SR { FunctionCategory::CSI, 0, ' ', 'A', 0, 1, VTType::VT420, VTExtension::Standard, "SR", "Scroll Right" };
inline constexpr Function CUD { FunctionCategory::CSI, 0, 0, 'B', 0, 1, VTType::VT100, VTExtension::Standard, "CUD", "Move cursor down" };
inline constexpr Function CUF { FunctionCategory::CSI, 0, 0, 'C', 0, 1, VTType::VT100, VTExtension::Standard, "CUF", "Move cursor forward" };
inline constexpr Function CUB { FunctionCategory::CSI, 0, 0, 'D', 0, 1, VTType::VT100, VTExtension::Standard, "CUB", "Move cursor backward" };
inline constexpr Function CNL { FunctionCategory::CSI, 0, 0, 'E', 0, 1, VTType::VT100, VTExtension::Standard, "CNL", "Move cursor to next line" };
inline constexpr Function CPL { FunctionCategory::CSI, 0, 0, 'F', 0, 1, VTType::VT100, VTExtension::Standard, "CPL", "Move cursor to previous line" };
inline constexpr Function CHA { FunctionCategory::CSI, 0, 0, 'G', 0, 1, VTType::VT100, VTExtension::Standard, "CHA", "Move cursor to column" };
// The texts after the description fill the optional fields in order: parameter syntax, long
// description, notes. The examples field is not given and stays empty. Nothing reads these four
// fields, so editing them does not change behaviour.
inline constexpr Function CUP { FunctionCategory::CSI, 0, 0, 'H', 0, 2, VTType::VT100, VTExtension::Standard, "CUP", "Move cursor to position", "row ; column", "Moves the cursor to the given row and column, both 1-based and 1 when missing or 0. In origin mode both count from the top-left corner of the margins.", "Positions beyond the page, or beyond the margins in origin mode, are clamped to the last row or column." };
inline constexpr Function CHT { FunctionCategory::CSI, 0, 0, 'I', 0, 1, VTType::VT100, VTExtension::Standard, "CHT", "Cursor Horizontal Forward Tabulation" };
// 127 is the value of AnyNumberOfParameters, written out here as in the other open-ended rows.
// DECSED, by contrast, takes one parameter at most.
inline constexpr Function ED { FunctionCategory::CSI, 0, 0, 'J', 0, 127, VTType::VT100, VTExtension::Standard, "ED", "Erase in Display" };
// The leader is compared after the final byte, so ED, which has none, comes directly before this
// row. The level is VT240 (2), which a VT220 (1) does not reach.
inline constexpr Function DECSED { FunctionCategory::CSI, '?', 0, 'J', 0, 1, VTType::VT240, VTExtension::Standard, "DECSED", "Selective Erase in Display" };
inline constexpr Function EL { FunctionCategory::CSI, 0, 0, 'K', 0, 1, VTType::VT100, VTExtension::Standard, "EL", "Erase in Line" };
inline constexpr Function DECSEL { FunctionCategory::CSI, '?', 0, 'K', 0, 1, VTType::VT240, VTExtension::Standard, "DECSEL", "Selective Erase in Line" };
inline constexpr Function IL { FunctionCategory::CSI, 0, 0, 'L', 0, 1, VTType::VT100, VTExtension::Standard, "IL", "Insert lines" };
inline constexpr Function DL { FunctionCategory::CSI, 0, 0, 'M', 0, 1, VTType::VT100, VTExtension::Standard, "DL", "Delete lines" };
inline constexpr Function DCH { FunctionCategory::CSI, 0, 0, 'P', 0, 1, VTType::VT100, VTExtension::Standard, "DCH", "Delete characters" };
// PPA, PPR and PPB use a space with the final bytes 'P', 'Q' and 'R'. The '#' rows for the colour
// stack use the same three bytes, and because the final byte is compared first, the two families
// alternate in inKeyOrder.
inline constexpr Function PPA { FunctionCategory::CSI, 0, ' ', 'P', 0, 1, VTType::VT420, VTExtension::Standard, "PPA", "Page Position Absolute", "page", "Moves the cursor to the given page (1-based, 1 when missing), keeping its row and column." };
inline constexpr Function XTPUSHCOLORS { FunctionCategory::CSI, 0, '#', 'P', 0, 127, VTType::VT100, VTExtension::XTerm, "XTPUSHCOLORS", "Pushes the color palette onto the palette's saved-stack." };
inline constexpr Function PPR { FunctionCategory::CSI, 0, ' ', 'Q', 0, 1, VTType::VT420, VTExtension::Standard, "PPR", "Page Position Relative", "count", "Moves the cursor forward by the given number of pages (1 when missing), keeping its row and column." };
inline constexpr Function XTPOPCOLORS { FunctionCategory::CSI, 0, '#', 'Q', 0, 127, VTType::VT100, VTExtension::XTerm, "XTPOPCOLORS", "Pops the color palette from the palette's saved-stack." };
inline constexpr Function PPB { FunctionCategory::CSI, 0, ' ', 'R', 0, 1, VTType::VT420, VTExtension::Standard, "PPB", "Page Position Backward", "count", "Moves the cursor backward by the given number of pages (1 when missing), keeping its row and column." };
// Both bounds are 0, so this report accepts no parameters, while the push and pop rows of the same
// stack accept any number.
inline constexpr Function XTREPORTCOLORS { FunctionCategory::CSI, 0, '#', 'R', 0, 0, VTType::VT100, VTExtension::XTerm, "XTREPORTCOLORS", "Reports number of color palettes on the stack." };
inline constexpr Function SU { FunctionCategory::CSI, 0, 0, 'S', 0, 1, VTType::VT100, VTExtension::Standard, "SU", "Scroll Up" };
// The lower bound of 2 rules out a request with a single parameter. The bounds are packed as 4 *
// 16 + 2 = 66 and shifted by 17 bits, which puts 8650752 into the id. SU has the same final byte
// but no leader.
inline constexpr Function XTSMGRAPHICS { FunctionCategory::CSI, '?', 0, 'S', 2, 4, VTType::VT100, VTExtension::XTerm, "XTSMGRAPHICS", "Set/request graphics attribute" };
inline constexpr Function SD { FunctionCategory::CSI, 0, 0, 'T', 0, 1, VTType::VT100, VTExtension::Standard, "SD", "Scroll Down" };
// Three CSI rows end in 'T'. The leader is compared before the intermediate, so this row with '+'
// and no leader stands after SD and before XTRMTITLE, whose leader is '>'.
inline constexpr Function UNSCROLL { FunctionCategory::CSI, 0, '+', 'T', 0, 1, VTType::VT100, VTExtension::OtherTerminal, "UNSCROLL", "Scroll Down with Scrollback Fill (kitty unscroll)" };
inline constexpr Function XTRMTITLE { FunctionCategory::CSI, '>', 0, 'T', 0, 127, VTType::VT100, VTExtension::XTerm, "XTRMTITLE", "Reset title mode features (hex/UTF-8 title encoding)." };
inline constexpr Function NP { FunctionCategory::CSI, 0, 0, 'U', 0, 1, VTType::VT420, VTExtension::Standard, "NP", "Next Page", "count", "Moves the cursor forward by the given number of pages (1 when missing) to the home position of that page." };
inline constexpr Function PP { FunctionCategory::CSI, 0, 0, 'V', 0, 1, VTType::VT420, VTExtension::Standard, "PP", "Previous Page", "count", "Moves the cursor backward by the given number of pages (1 when missing) to the home position of that page." };
// Needs a VT420 (41) like ICH, whereas DCH is open to a VT100. A session held at VT320 (24)
// therefore ranks below this row but not below DCH.
inline constexpr Function ECH { FunctionCategory::CSI, 0, 0, 'X', 0, 1, VTType::VT420, VTExtension::Standard, "ECH", "Erase characters" };
inline constexpr Function CBT { FunctionCategory::CSI, 0, 0, 'Z', 0, 1, VTType::VT100, VTExtension::Standard, "CBT", "Cursor Backward Tabulation" };
// The backquote is 0x60, so this row belongs between the last upper-case final byte, 'Z' (0x5A),
// and 'a' (0x61).
inline constexpr Function HPA { FunctionCategory::CSI, 0, 0, '`', 0, 1, VTType::VT100, VTExtension::Standard, "HPA", "Horizontal Position Absolute" };
inline constexpr Function HPR { FunctionCategory::CSI, 0, 0, 'a', 0, 1, VTType::VT100, VTExtension::Standard, "HPR", "Horizontal Position Relative" };
// Shares the final byte 'b' with SBQUERY. The '>' leader of that row adds 2 << 3 = 16 to its id
// and places it after this one.
inline constexpr Function REP { FunctionCategory::CSI, 0, 0, 'b', 0, 1, VTType::VT100, VTExtension::Standard, "REP", "Repeat last character" };
// Any count: a sub-parameter adds a value, and such a query is still answered (refused).
inline constexpr Function SBQUERY { FunctionCategory::CSI, '>', 0, 'b', 0, 127, VTType::VT100, VTExtension::ThisSystem, "SBQUERY", "Query semantic command blocks." };
// The three device-attribute rows stand as DA1, DA3, DA2, because their leaders compare as none,
// '=' (0x3D) and '>' (0x3E). In the ids the leaders add 0, 8 and 16. The feature codes for the DA1
// reply come from deviceAttributeCodes().
inline constexpr Function DA1 { FunctionCategory::CSI, 0, 0, 'c', 0, 1, VTType::VT100, VTExtension::Standard, "DA1", "Primary Device Attributes" };
inline constexpr Function DA3 { FunctionCategory::CSI, '=', 0, 'c', 0, 1, VTType::VT100, VTExtension::Standard, "DA3", "Tertiary Device Attributes" };
inline constexpr Function DA2 { FunctionCategory::CSI, '>', 0, 'c', 0, 1, VTType::VT100, VTExtension::Standard, "DA2", "Secondary Device Attributes" };
inline constexpr Function VPA { FunctionCategory::CSI, 0, 0, 'd', 0, 1, VTType::VT100, VTExtension::Standard, "VPA", "Vertical Position Absolute" };
inline constexpr Function VPR { FunctionCategory::CSI, 0, 0, 'e', 0, 1, VTType::VT100, VTExtension::Standard, "VPR", "Vertical Position Relative", "count", "Moves the cursor down by the given number of lines (1 when missing), keeping its column.", "The cursor stops at the last line of the page." };
// Takes the same 0 to 2 parameters as CUP but has the final byte 'f' and so its own id; dispatch
// needs a case for each of the two.
inline constexpr Function HVP { FunctionCategory::CSI, 0, 0, 'f', 0, 2, VTType::VT100, VTExtension::Standard, "HVP", "Horizontal and Vertical Position" };
inline constexpr Function TBC { FunctionCategory::CSI, 0, 0, 'g', 0, 1, VTType::VT100, VTExtension::Standard, "TBC", "Horizontal Tab Clear" };
// At least one mode is required, and any number may follow in the same sequence. The bounds are
// packed as 127 * 16 + 1 = 2033 before the shift by 17 bits.
inline constexpr Function SM { FunctionCategory::CSI, 0, 0, 'h', 1, 127, VTType::VT100, VTExtension::Standard, "SM", "Set Mode" };
// Equal to SM except for the '?' leader, which adds 3 << 3 = 24 to the id. ANSI modes and DEC
// modes thus reach different cases even when the mode numbers are equal.
inline constexpr Function DECSM { FunctionCategory::CSI, '?', 0, 'h', 1, 127, VTType::VT100, VTExtension::Standard, "DECSM", "Set DEC-mode" };
inline constexpr Function RM { FunctionCategory::CSI, 0, 0, 'l', 1, 127, VTType::VT100, VTExtension::Standard, "RM", "Reset Mode" };
inline constexpr Function DECRM { FunctionCategory::CSI, '?', 0, 'l', 1, 127, VTType::VT100, VTExtension::Standard, "DECRM", "Reset DEC-mode" };
// Unlike SM and RM this accepts an empty parameter list, so the lower bound has to stay 0 for a
// bare CSI m to match.
inline constexpr Function SGR { FunctionCategory::CSI, 0, 0, 'm', 0, 127, VTType::VT100, VTExtension::Standard, "SGR", "Select Graphic Rendition" };
// std::nullopt holds the place of the notes. Without it the example text would move up one
// position and be stored as the notes.
inline constexpr Function XTMODKEYS { FunctionCategory::CSI, '>', 0, 'm', 0, 2, VTType::VT100, VTExtension::XTerm, "XTMODKEYS", "Set/reset key modifier options", "resource ; value", "Sets a key-modifier resource to a value. Resource 4 selects the modifyOtherKeys level; resources 0-3, 6 and 7 are accepted without effect. Without parameters resource 4 is reset.", std::nullopt, "CSI > 4 ; 2 m\nCSI > 4 m" };
// The mnemonic "DSR" appears again in DSR_DEC, so a mnemonic does not identify a definition; the
// id does. Exactly one parameter is accepted here.
inline constexpr Function DSR_ANSI { FunctionCategory::CSI, 0, 0, 'n', 1, 1, VTType::VT100, VTExtension::Standard, "DSR", "Device Status Report (ANSI)" };
// Stands between the two DSR rows because its leader '>' (0x3E) sorts after none and before '?'
// (0x3F).
inline constexpr Function XTRMMODKEYS { FunctionCategory::CSI, '>', 0, 'n', 0, 1, VTType::VT100, VTExtension::XTerm, "XTRMMODKEYS", "Disable key modifier options", "resource", "Resets a key-modifier resource (2 when missing) to 0, as XTMODKEYS with a value of 0 does.", std::nullopt, "CSI > 4 n" };
// Allows a second parameter, which the ANSI form does not.
inline constexpr Function DSR_DEC { FunctionCategory::CSI, '?', 0, 'n', 1, 2, VTType::VT100, VTExtension::Standard, "DSR", "Device Status Report (DEC)" };
inline constexpr Function DECSSCLS { FunctionCategory::CSI, 0, ' ', 'p', 0, 1, VTType::VT510, VTExtension::Standard, "DECSSCLS", "Set Scroll Speed." };
inline constexpr Function DECSTR { FunctionCategory::CSI, 0, '!', 'p', 0, 0, VTType::VT100, VTExtension::Standard, "DECSTR", "Soft terminal reset" };
// The id is asserted in FunctionDefinitions.cpp and adds up as follows: the category gives 2, '"'
// gives 3 << 6 = 192, 'p' gives 48 << 10 = 49152, and the bounds give (2 * 16 + 1) << 17 =
// 4325376. The sum is 4374722.
inline constexpr Function DECSCL { FunctionCategory::CSI, 0, '"', 'p', 1, 2, VTType::VT220, VTExtension::Standard, "DECSCL", "Set conformance level (DECSCL), VT220 and up." };
// The level VT320 is the number 24, so VT330 (18) and VT340 (19) do not reach it in spite of their
// higher model numbers.
inline constexpr Function DECRQM_ANSI { FunctionCategory::CSI, 0, '$', 'p', 1, 1, VTType::VT320, VTExtension::Standard, "DECRQM_ANSI", "Request ANSI-mode" };
// Has both a leader and an intermediate. The leader is compared first, so this is the last of the
// five CSI rows ending in 'p', after all those without a leader.
inline constexpr Function DECRQM { FunctionCategory::CSI, '?', '$', 'p', 1, 1, VTType::VT320, VTExtension::Standard, "DECRQM", "Request DEC-mode" };
// VT520 is 64, so a VT510 (61) ranks below the level of this row.
inline constexpr Function DECSCUSR { FunctionCategory::CSI, 0, ' ', 'q', 0, 1, VTType::VT520, VTExtension::Standard, "DECSCUSR", "Set Cursor Style" };
inline constexpr Function DECSCA { FunctionCategory::CSI, 0, '"', 'q', 0, 1, VTType::VT240, VTExtension::Standard, "DECSCA", "Select Character Protection Attribute" };
inline constexpr Function DECELF { FunctionCategory::CSI, 0, '+', 'q', 0, 1, VTType::VT420, VTExtension::Standard, "DECELF", "Enable Local Functions", "function ; setting ; ...", "Enables or disables local functions of the keyboard; the setting is stored." };
inline constexpr Function XTVERSION { FunctionCategory::CSI, '>', 0, 'q', 0, 1, VTType::VT100, VTExtension::XTerm, "XTVERSION", "Report xterm version" };
inline constexpr Function DECSTBM { FunctionCategory::CSI, 0, 0, 'r', 0, 2, VTType::VT100, VTExtension::Standard, "DECSTBM", "Set top/bottom margin" };
// The lower bound of 5 covers the four edges of the rectangle and at least one attribute; the open
// upper bound leaves room for more attributes. DECRARA has the same bounds.
inline constexpr Function DECCARA { FunctionCategory::CSI, 0, '$', 'r', 5, 127, VTType::VT420, VTExtension::Standard, "DECCARA", "Change Attributes in Rectangular Area" };
inline constexpr Function DECSMKR { FunctionCategory::CSI, 0, '+', 'r', 0, 1, VTType::VT420, VTExtension::Standard, "DECSMKR", "Select Modifier Key Reporting", "key ; setting ; ...", "Selects how modifier keys are reported; the setting is stored." };
// The '?' separates this from DECSTBM, which also ends in 'r'. Any number of modes may be listed,
// as in XTSAVE, the row that saves them.
inline constexpr Function XTRESTORE { FunctionCategory::CSI, '?', 0, 'r', 0, 127, VTType::VT100, VTExtension::XTerm, "XTRESTORE", "Restore DEC private modes." };
// CSI s without parameters fits this row and DECSLRM alike. Their lower bounds are both 0, so the
// smaller upper bound puts this one first. The id is 51 << 10 = 52224 plus 2 for the category,
// 52226.
inline constexpr Function SCOSC { FunctionCategory::CSI, 0, 0, 's', 0, 0, VTType::VT100, VTExtension::Standard, "SCOSC", "Save Cursor (available only when DECLRMM is disabled)" };
// Same selecting bytes as SCOSC, so the ids differ through the bounds alone: (2 * 16) << 17 =
// 4194304, added to 52226, gives 4246530. If this row took no parameters either, both its key and
// its id would equal those of SCOSC.
inline constexpr Function DECSLRM { FunctionCategory::CSI, 0, 0, 's', 0, 2, VTType::VT420, VTExtension::Standard, "DECSLRM", "Set left/right margin" };
inline constexpr Function XTSHIFTESCAPE { FunctionCategory::CSI, '>', 0, 's', 0, 1, VTType::VT100, VTExtension::XTerm, "XTSHIFTESCAPE", "Set/reset shift-escape options" };
inline constexpr Function XTSAVE { FunctionCategory::CSI, '?', 0, 's', 0, 127, VTType::VT100, VTExtension::XTerm, "XTSAVE", "Save DEC private modes." };
// A lower bound of 1 means that a bare CSI t does not match. Of the CSI rows ending in 't', this
// one has neither leader nor intermediate and comes first.
inline constexpr Function WINMANIP { FunctionCategory::CSI, 0, 0, 't', 1, 3, VTType::VT100, VTExtension::XTerm, "WINMANIP", "Window Manipulation" };
inline constexpr Function DECSWBV { FunctionCategory::CSI, 0, ' ', 't', 0, 1, VTType::VT520, VTExtension::Standard, "DECSWBV", "Set Warning Bell Volume" };
// Final byte 't' where DECCARA has 'r'; the '$' and the bounds are the same, so the final byte
// alone decides between reversing attributes and changing them.
inline constexpr Function DECRARA { FunctionCategory::CSI, 0, '$', 't', 5, 127, VTType::VT420, VTExtension::Standard, "DECRARA", "Reverse Attributes in Rectangular Area" };
inline constexpr Function XTSMTITLE { FunctionCategory::CSI, '>', 0, 't', 0, 127, VTType::VT100, VTExtension::XTerm, "XTSMTITLE", "Set title mode features (hex/UTF-8 title encoding)." };
// Has the same leader and final byte as XTSMTITLE and is told apart by the ','. No intermediate
// sorts before one, so XTSMTITLE comes first.
inline constexpr Function XTCAPTURE { FunctionCategory::CSI, '>', ',', 't', 0, 2, VTType::VT100, VTExtension::ThisSystem, "XTCAPTURE", "Report screen buffer capture." };
inline constexpr Function ANSISYSSC { FunctionCategory::CSI, 0, 0, 'u', 0, 0, VTType::VT100, VTExtension::Standard, "ANSISYSSC", "Save Cursor (ANSI.SYS)" };
inline constexpr Function DECSMBV { FunctionCategory::CSI, 0, ' ', 'u', 0, 1, VTType::VT520, VTExtension::Standard, "DECSMBV", "Set Margin Bell Volume" };
// The first optional field is std::nullopt because there are no parameters to describe. It also
// keeps the explanation in the long-description field instead of the syntax field.
inline constexpr Function DECRQUPSS { FunctionCategory::CSI, 0, '&', 'u', 0, 0, VTType::VT320, VTExtension::Standard, "DECRQUPSS", "Request User-Preferred Supplemental Set", std::nullopt, "Asks which character set is the user-preferred supplemental set; the reply names the set's size and designator." };
// '<' is 0x3C, the very value id() subtracts, so this leader adds 0 to the id, just as no leader
// does. The id differs from that of ANSISYSSC solely through the upper bound of 1, which adds 16
// << 17 = 2097152. Giving ANSISYSSC an upper bound of 1 as well would make the ids equal and fail
// the distinctness check.
inline constexpr Function CSIULEAVE { FunctionCategory::CSI, '<', 0, 'u', 0, 1, VTType::VT100, VTExtension::OtherTerminal, "CSIULEAVE", "Leave Extended keyboard mode" };
// The four keyboard-mode rows share the final byte 'u' and are ordered by leader: '<', '=', '>'
// and '?'. In the ids these leaders add 0, 8, 16 and 24.
inline constexpr Function CSIUENHCE { FunctionCategory::CSI, '=', 0, 'u', 0, 2, VTType::VT100, VTExtension::OtherTerminal, "CSIUENHCE", "Request enhancement to extended keyboard mode" };
inline constexpr Function CSIUENTER { FunctionCategory::CSI, '>', 0, 'u', 0, 1, VTType::VT100, VTExtension::OtherTerminal, "CSIUENTER", "Enter Extended keyboard mode" };
// The query accepts no parameters, while the three rows before it that change the mode accept one
// or two at most.
inline constexpr Function CSIUQUERY { FunctionCategory::CSI, '?', 0, 'u', 0, 0, VTType::VT100, VTExtension::OtherTerminal, "CSIUQUERY", "Query Extended keyboard mode" };
inline constexpr Function DECRQDE { FunctionCategory::CSI, 0, '"', 'v', 0, 0, VTType::VT420, VTExtension::Standard, "DECRQDE", "Request Displayed Extent", std::nullopt, "Asks for the displayed extent: the number of lines and columns shown, the top-left column and line, and the page shown." };
inline constexpr Function DECCRA { FunctionCategory::CSI, 0, '$', 'v', 0, 9, VTType::VT420, VTExtension::Standard, "DECCRA", "Copy rectangular area" };
// Exactly one parameter is accepted, so the requested report has to be named; an empty request
// does not match.
inline constexpr Function DECRQPSR { FunctionCategory::CSI, 0, '$', 'w', 1, 1, VTType::VT320, VTExtension::Standard, "DECRQPSR", "Request presentation state report" };
inline constexpr Function DECREQTPARM { FunctionCategory::CSI, 0, 0, 'x', 0, 1, VTType::VT100, VTExtension::Standard, "DECREQTPARM", "Request Terminal Parameters", "request", "Requests a report of the terminal parameters: parity, data bits, transmit and receive speed, clock multiplier and flags.", "A request of 0 permits unsolicited reports and answers with 2; a request of 1 answers with 3. Other values are ignored." };
// Up to five parameters: the fill character and then the four edges. DECERA erases instead of
// filling and so gets by with the four edges.
inline constexpr Function DECFRA { FunctionCategory::CSI, 0, '$', 'x', 0, 5, VTType::VT420, VTExtension::Standard, "DECFRA", "Fill rectangular area" };
inline constexpr Function DECSACE { FunctionCategory::CSI, 0, '*', 'x', 0, 1, VTType::VT420, VTExtension::Standard, "DECSACE", "Select Attribute Change Extent" };
// The first parameter is required. The reaction to test numbers described in the texts is not
// encoded in the bounds, which accept any count from 1 up.
inline constexpr Function DECTST { FunctionCategory::CSI, 0, 0, 'y', 1, 127, VTType::VT100, VTExtension::Standard, "DECTST", "Invoke Confidence Test", "4 ; test ; test ...", "Invokes the confidence tests of the terminal. Test 0 (all tests) and test 1 (power-up self test) reset the terminal; the others do nothing here.", "No reply is sent. An unknown test number rejects the whole request.", "CSI 4 ; 1 y\nCSI 4 ; 0 y" };
// The two examples are the extremes of the flag value: 0 sets no bit, and 63 is binary 111111, the
// six lowest bits together.
inline constexpr Function XTCHECKSUM { FunctionCategory::CSI, 0, '#', 'y', 0, 1, VTType::VT100, VTExtension::XTerm, "XTCHECKSUM", "Select checksum extension", "flags", "Selects how the rectangular-area checksum (DECRQCRA) is computed: the bits of the value turn off negation, attribute and character-set contributions.", std::nullopt, "CSI 0 # y\nCSI 63 # y" };
// The longest id trace asserted in FunctionDefinitions.cpp: 2 for the category, 11 << 6 = 704 for
// '*', 57 << 10 = 58368 for 'y' and (6 * 16) << 17 = 12582912 for the bounds, together 12641986.
inline constexpr Function DECRQCRA { FunctionCategory::CSI, 0, '*', 'y', 0, 6, VTType::VT420, VTExtension::Standard, "DECRQCRA", "Request Checksum of Rectangular Area", "id ; page ; top ; left ; bottom ; right", "Requests a checksum of the characters in a rectangular area of a page; the reply carries the request id and the 16-bit checksum.", std::nullopt, "CSI 1 ; 1 ; 1 ; 1 ; 24 ; 80 * y" };
inline constexpr Function DECERA { FunctionCategory::CSI, 0, '$', 'z', 0, 4, VTType::VT420, VTExtension::Standard, "DECERA", "Erase rectangular area" };
// The intermediate is the apostrophe, 0x27, which has to be escaped in the literal. It sorts
// between the '$' of DECERA and the '*' of DECINVM, which also end in 'z'.
inline constexpr Function DECELR { FunctionCategory::CSI, 0, '\'', 'z', 0, 2, VTType::VT320, VTExtension::Standard, "DECELR", "Enable Locator Reporting" };
// Runs what DECDMAC defines. Both have the final byte 'z', but DECDMAC is a DCS row because it
// carries the macro text as a data string.
inline constexpr Function DECINVM { FunctionCategory::CSI, 0, '*', 'z', 0, 1, VTType::VT420, VTExtension::Standard, "DECINVM", "Invoke Macro" };
// Saving uses '{' and restoring, in SGRRESTORE, uses '}', both with '#'. Neither accepts
// parameters, so a sequence with a list of attributes does not match.
inline constexpr Function SGRSAVE { FunctionCategory::CSI, 0, '#', '{', 0, 0, VTType::VT100, VTExtension::XTerm, "SGRSAVE", "Saves video attributes onto stack." };
inline constexpr Function DECSERA { FunctionCategory::CSI, 0, '$', '{', 0, 4, VTType::VT240, VTExtension::Standard, "DECSERA", "Selective Erase in Rectangular Area" };
inline constexpr Function DECSLE { FunctionCategory::CSI, 0, '\'', '{', 0, 127, VTType::VT320, VTExtension::Standard, "DECSLE", "Select Locator Events" };
// VT525 is 65, the highest number in VTType, so no other model reaches this row. DECAC and DECATC,
// the other colour assignments, ask for the same level.
inline constexpr Function DECSTGLT { FunctionCategory::CSI, 0, ')', '{', 0, 1, VTType::VT525, VTExtension::Standard, "DECSTGLT", "Select Color Look-Up Table", "table", "Selects the colour look-up table: 1 or 2 the alternate text colours assigned with DECATC, 3 (the default) the ANSI SGR colours.", "Values other than 1, 2 and 3 are rejected." };
// Open to a VT100, while the other CSI rows ending in '|' ask for a VT320 or more.
inline constexpr Function DECSCPP { FunctionCategory::CSI, 0, '$', '|', 0, 1, VTType::VT100, VTExtension::Standard, "DECSCPP", "Select 80 or 132 Columns per Page" };
inline constexpr Function DECRQLP { FunctionCategory::CSI, 0, '\'', '|', 0, 1, VTType::VT320, VTExtension::Standard, "DECRQLP", "Request Locator Position" };
inline constexpr Function DECSNLS { FunctionCategory::CSI, 0, '*', '|', 0, 1, VTType::VT420, VTExtension::Standard, "DECSNLS", "Select number of lines per screen." };
// The bounds are a plain interval, so 1 to 3 lets two parameters through the lookup. The rule in
// the notes, one or three, therefore cannot come from this row and has to be enforced where the
// function is carried out.
inline constexpr Function DECAC { FunctionCategory::CSI, 0, ',', '|', 1, 3, VTType::VT525, VTExtension::Standard, "DECAC", "Assign Color", "item ; foreground ; background", "Assigns colours from the palette to an item: 1 the normal text, 2 the window frame. With the item alone the item's colours return to their configured values.", "Exactly one or three parameters are accepted, and palette indices must be at most 255." };
inline constexpr Function SGRRESTORE { FunctionCategory::CSI, 0, '#', '}', 0, 0, VTType::VT100, VTExtension::XTerm, "SGRRESTORE", "Restores video attributes." };
inline constexpr Function DECSASD { FunctionCategory::CSI, 0, '$', '}', 0, 1, VTType::VT420, VTExtension::Standard, "DECSASD", "Select Active Status Display" };
// Inserting and deleting columns both use the apostrophe, with '}' here and '~' in DECDC, so the
// two rows are not adjacent in key order.
inline constexpr Function DECIC { FunctionCategory::CSI, 0, '\'', '}', 0, 1, VTType::VT420, VTExtension::Standard, "DECIC", "Insert column" };
inline constexpr Function DECLFKC { FunctionCategory::CSI, 0, '*', '}', 0, 1, VTType::VT420, VTExtension::Standard, "DECLFKC", "Local Function Key Control", "key ; function ; ...", "Controls what local function keys do; the setting is stored." };
// The combination runs from 0 to 15 because four attributes, each on or off, give 2 * 2 * 2 * 2 =
// 16 cases. As with DECAC, the interval admits two parameters although the notes reject them.
inline constexpr Function DECATC { FunctionCategory::CSI, 0, ',', '}', 0, 3, VTType::VT525, VTExtension::Standard, "DECATC", "Alternate Text Color", "attributes ; foreground ; background", "Assigns a foreground and background palette colour to one combination (0-15) of the bold, reverse, underline and blink attributes, used when the alternate colour table is selected.", "With the combination alone its colours are cleared; two parameters are rejected." };
inline constexpr Function DECSSDT { FunctionCategory::CSI, 0, '$', '~', 0, 1, VTType::VT320, VTExtension::Standard, "DECSSDT", "Select Status Display (Line) Type" };
inline constexpr Function DECDC { FunctionCategory::CSI, 0, '\'', '~', 0, 1, VTType::VT420, VTExtension::Standard, "DECDC", "Delete column" };
// The lower bound has just four bits in the id, so it may be at most 15; the 3 here fits, and the
// bounds pack to 18 * 16 + 3 = 291. With ',' after '$' and the apostrophe, this is the last CSI
// row.
inline constexpr Function DECPS { FunctionCategory::CSI, 0, ',', '~', 3, 18, VTType::VT520, VTExtension::Standard, "DECPS", "Controls the sound frequency or notes" };

// OSC
inline constexpr Function SETTITLE { FunctionCategory::OSC, 0, 0, 0, 0, 0, VTType::VT100, VTExtension::XTerm, "SETTITLE", "Change Window & Icon Title" };
// In OSC rows the last number is the code and not an upper bound: this is OSC 1, not a function
// with at most one parameter. selector() passes that code on as argc, and the range checks in
// FunctionDefinitions.cpp leave OSC rows out.
inline constexpr Function SETICON { FunctionCategory::OSC, 0, 0, 0, 0, 1, VTType::VT100, VTExtension::XTerm, "SETICON", "Change Icon Title" };
// All OSC rows agree in final byte, leader, intermediate and lower bound, so the code alone
// decides their order. In the id the code is shifted by 21 bits in total: 2 becomes 4194304, plus
// the category.
inline constexpr Function SETWINTITLE { FunctionCategory::OSC, 0, 0, 0, 0, 2, VTType::VT100, VTExtension::XTerm, "SETWINTITLE", "Change Window Title" };
inline constexpr Function SETXPROP { FunctionCategory::OSC, 0, 0, 0, 0, 3, VTType::VT100, VTExtension::XTerm, "SETXPROP", "Set X11 property" };
// The reset for a colour code is found 100 higher: 4 pairs with RCOLPAL at 104 and 5 with
// RCOLSPECIALPAL at 105.
inline constexpr Function SETCOLPAL { FunctionCategory::OSC, 0, 0, 0, 0, 4, VTType::VT100, VTExtension::XTerm, "SETCOLPAL", "Set/Query color palette" };
inline constexpr Function SETSPECIALCOLPAL { FunctionCategory::OSC, 0, 0, 0, 0, 5, VTType::VT100, VTExtension::XTerm, "SETSPECIALCOLPAL", "Set/Query special color palette" };
inline constexpr Function SETCWD { FunctionCategory::OSC, 0, 0, 0, 0, 7, VTType::VT100, VTExtension::XTerm, "SETCWD", "Set current working directory" };
inline constexpr Function HYPERLINK { FunctionCategory::OSC, 0, 0, 0, 0, 8, VTType::VT100, VTExtension::OtherTerminal, "HYPERLINK", "Hyperlinked Text" };
inline constexpr Function CONEMU { FunctionCategory::OSC, 0, 0, 0, 0, 9, VTType::VT100, VTExtension::OtherTerminal, "CONEMU", "ConEmu-style notification or progress indicator" };
// The dynamic colours follow the same distance of 100 to their resets, from 10 and 110 for the
// foreground up to 19 and 119 for the highlight foreground.
inline constexpr Function COLORFG { FunctionCategory::OSC, 0, 0, 0, 0, 10, VTType::VT100, VTExtension::XTerm, "COLORFG", "Change or request text foreground color." };
inline constexpr Function COLORBG { FunctionCategory::OSC, 0, 0, 0, 0, 11, VTType::VT100, VTExtension::XTerm, "COLORBG", "Change or request text background color." };
inline constexpr Function COLORCURSOR { FunctionCategory::OSC, 0, 0, 0, 0, 12, VTType::VT100, VTExtension::XTerm, "COLORCURSOR", "Change text cursor color to Pt." };
inline constexpr Function COLORMOUSEFG { FunctionCategory::OSC, 0, 0, 0, 0, 13, VTType::VT100, VTExtension::XTerm, "COLORMOUSEFG", "Change mouse foreground color." };
inline constexpr Function COLORMOUSEBG { FunctionCategory::OSC, 0, 0, 0, 0, 14, VTType::VT100, VTExtension::XTerm, "COLORMOUSEBG", "Change mouse background color." };
// The highlight colours are 17 and 19 and not neighbours, so a handler cannot derive one code from
// the other by adding 1.
inline constexpr Function COLORHIGHLIGHTBG { FunctionCategory::OSC, 0, 0, 0, 0, 17, VTType::VT100, VTExtension::XTerm, "COLORHIGHLIGHTBG", "Change or request highlight background color." };
inline constexpr Function COLORHIGHLIGHTFG { FunctionCategory::OSC, 0, 0, 0, 0, 19, VTType::VT100, VTExtension::XTerm, "COLORHIGHLIGHTFG", "Change or request highlight foreground color." };
// The last text is the parameter syntax and serves as documentation alone; the leading '=', '>',
// '<' or '?' it shows belongs to the payload, which is why the leader slot is 0.
inline constexpr Function POINTERSHAPE { FunctionCategory::OSC, 0, 0, 0, 0, 22, VTType::VT100, VTExtension::OtherTerminal, "POINTERSHAPE", "Kitty pointer shape protocol: set, push, pop or query the mouse pointer shape.", "[=|>|<|?]name,name,..." };
inline constexpr Function SETTABNAME { FunctionCategory::OSC, 0, 0, 0, 0, 30, VTType::VT100, VTExtension::XTerm, "SETTABNAME", "Set Session/Tab Name" };
inline constexpr Function SETFONT { FunctionCategory::OSC, 0, 0, 0, 0, 50, VTType::VT100, VTExtension::XTerm, "SETFONT", "Get or set font." };
inline constexpr Function CLIPBOARD { FunctionCategory::OSC, 0, 0, 0, 0, 52, VTType::VT100, VTExtension::XTerm, "CLIPBOARD", "Clipboard management." };
// Marked ThisSystem, an extension of this terminal itself, whereas SETFONT at code 50 is an xterm
// one. The mark does not take part in the key or the id.
inline constexpr Function SETFONTALL { FunctionCategory::OSC, 0, 0, 0, 0, 60, VTType::VT100, VTExtension::ThisSystem, "SETFONTALL", "Get or set all font faces, styles, size." };
inline constexpr Function TEXTSIZING { FunctionCategory::OSC, 0, 0, 0, 0, 66, VTType::VT100, VTExtension::OtherTerminal, "TEXTSIZING", "Kitty text sizing protocol: sized/scaled text.", "key=value:key=value ; text" };
// The payload of this code has the format that parseDesktopNotification() reads. One notification
// may arrive as several of these sequences, which DesktopNotificationManager joins by identifier.
inline constexpr Function DESKTOPNOTIFY { FunctionCategory::OSC, 0, 0, 0, 0, 99, VTType::VT100, VTExtension::OtherTerminal, "DESKTOPNOTIFY", "Kitty Desktop Notification." };
inline constexpr Function RCOLPAL { FunctionCategory::OSC, 0, 0, 0, 0, 104, VTType::VT100, VTExtension::XTerm, "RCOLPAL", "Reset color full palette or entry" };
inline constexpr Function RCOLSPECIALPAL { FunctionCategory::OSC, 0, 0, 0, 0, 105, VTType::VT100, VTExtension::XTerm, "RCOLSPECIALPAL", "Reset special color palette or entry" };
// Breaks the distance of 100 seen around it: this is a switch for special colours and not the
// reset of a row at code 6.
inline constexpr Function COLORSPECIAL { FunctionCategory::OSC, 0, 0, 0, 0, 106, VTType::VT100, VTExtension::XTerm, "COLORSPECIAL", "Enable/disable Special Color Number c." };
inline constexpr Function RCOLORFG { FunctionCategory::OSC, 0, 0, 0, 0, 110, VTType::VT100, VTExtension::XTerm, "RCOLORFG", "Reset VT100 text foreground color." };
inline constexpr Function RCOLORBG { FunctionCategory::OSC, 0, 0, 0, 0, 111, VTType::VT100, VTExtension::XTerm, "RCOLORBG", "Reset VT100 text background color." };
inline constexpr Function RCOLORCURSOR { FunctionCategory::OSC, 0, 0, 0, 0, 112, VTType::VT100, VTExtension::XTerm, "RCOLORCURSOR", "Reset text cursor color." };
inline constexpr Function RCOLORMOUSEFG { FunctionCategory::OSC, 0, 0, 0, 0, 113, VTType::VT100, VTExtension::XTerm, "RCOLORMOUSEFG", "Reset mouse foreground color." };
inline constexpr Function RCOLORMOUSEBG { FunctionCategory::OSC, 0, 0, 0, 0, 114, VTType::VT100, VTExtension::XTerm, "RCOLORMOUSEBG", "Reset mouse background color." };
inline constexpr Function RCOLORHIGHLIGHTBG { FunctionCategory::OSC, 0, 0, 0, 0, 117, VTType::VT100, VTExtension::XTerm, "RCOLORHIGHLIGHTBG", "Reset highlight background color." };
inline constexpr Function RCOLORHIGHLIGHTFG { FunctionCategory::OSC, 0, 0, 0, 0, 119, VTType::VT100, VTExtension::XTerm, "RCOLORHIGHLIGHTFG", "Reset highlight foreground color." };
inline constexpr Function SEMA { FunctionCategory::OSC, 0, 0, 0, 0, 133, VTType::VT100, VTExtension::OtherTerminal, "SEMA", "Semantic block / shell integration" };
inline constexpr Function NOTIFY { FunctionCategory::OSC, 0, 0, 0, 0, 777, VTType::VT100, VTExtension::XTerm, "NOTIFY", "Send Notification." };
inline constexpr Function DUMPSTATE { FunctionCategory::OSC, 0, 0, 0, 0, 888, VTType::VT100, VTExtension::ThisSystem, "DUMPSTATE", "Dumps internal state to debug stream." };
// The code takes the bits of the id from 21 upwards, which leaves 11 bits and so room for values
// below 2048. 1337 is the highest code in the table that still fits whole.
inline constexpr Function ITERM2 { FunctionCategory::OSC, 0, 0, 0, 0, 1337, VTType::VT100, VTExtension::OtherTerminal, "ITERM2", "iTerm2 proprietary extensions: inline images (File=) and capability reporting (Capabilities)." };
// 3008 needs more than the 11 bits left in the id, so just the remainder counts: 3008 - 2048 =
// 960. That is still distinct because no OSC row has code 960. std::nullopt skips the notes so
// that the two examples land in their own field.
inline constexpr Function HIERCONTEXT { FunctionCategory::OSC, 0, 0, 0, 0, 3008, VTType::VT100, VTExtension::OtherTerminal, "HIERCONTEXT", "Hierarchical context signalling (UAPI.15): the nesting a shell, run0, ssh or a container runtime opens around what runs inside it.", "start=id;key=value;... | end=id;key=value;...", "Opens or closes a context around what runs inside a shell, a privilege change, a remote login or a container, with metadata such as the type, user, host, machine id and working directory.", std::nullopt, "OSC 3008 ; start=1a2b;type=shell;cwd=/home/user ST\nOSC 3008 ; end=1a2b;exit=success ST" };
// Only the remainder by 2048 survives in the id: 5522 - 4096 = 1426. A new OSC code with the same
// remainder as an existing one would fail the distinctness check, even though the two codes
// differ.
inline constexpr Function KITTYCLIPBOARD { FunctionCategory::OSC, 0, 0, 0, 0, 5522, VTType::VT100, VTExtension::OtherTerminal, "KITTYCLIPBOARD", "Kitty clipboard protocol: chunked, MIME-typed clipboard read/write.", "metadata ; payload" };

// DCS
inline constexpr Function GIP { FunctionCategory::DCS, 0, '!', 'g', 0, 0, VTType::VT525, VTExtension::Standard, "GIP", "Image Message Protocol (upload, render, release, oneshot, query)." };
// VT330 is 18, so a VT320, which counts as 24, ranks above the level of this row. DECSIXEL has the
// same level.
inline constexpr Function REGIS { FunctionCategory::DCS, 0, 0, 'p', 0, 1, VTType::VT330, VTExtension::Standard, "REGIS", "ReGIS Vector Graphics", "mode", "Starts a ReGIS graphics string: the data up to the string terminator are ReGIS commands drawn on the terminal's graphics canvas.", "Modes 1 and 3 clear the canvas and reset the drawing state first; other modes continue on the same canvas." };
// '$' and 'p' are also the bytes of DECRQM_ANSI. That one is a CSI row, so the category keeps the
// two apart in both key and id.
inline constexpr Function STP { FunctionCategory::DCS, 0, '$', 'p', 0, 0, VTType::VT100, VTExtension::ThisSystem, "STP", "Set Terminal Profile" };
// Three DCS rows end in 'q' and are told apart by the intermediate: none for this one, '$' for
// DECRQSS and '+' for XTGETTCAP.
inline constexpr Function DECSIXEL { FunctionCategory::DCS, 0, 0, 'q', 0, 3, VTType::VT330, VTExtension::Standard, "DECSIXEL", "Sixel Graphics Image" };
// Both bounds are 0: what is asked for stands in the data string and not in parameters. XTGETTCAP
// works the same way.
inline constexpr Function DECRQSS { FunctionCategory::DCS, 0, '$', 'q', 0, 0, VTType::VT420, VTExtension::Standard, "DECRQSS", "Request Status String" };
inline constexpr Function XTGETTCAP { FunctionCategory::DCS, 0, '+', 'q', 0, 0, VTType::VT100, VTExtension::XTerm, "XTGETTCAP", "Request Termcap/Terminfo String" };
inline constexpr Function DECAUPSS { FunctionCategory::DCS, 0, '!', 'u', 0, 1, VTType::VT320, VTExtension::Standard, "DECAUPSS", "Assign User-Preferred Supplemental Set", "size", "Assigns the user-preferred supplemental set: the data string is the designator of a 94-character set, or of a 96-character set when the parameter is 1." };
// Up to three parameters may precede the macro text. The level is that of DECINVM, so a model that
// can define macros can also run them.
inline constexpr Function DECDMAC { FunctionCategory::DCS, 0, '!', 'z', 0, 3, VTType::VT420, VTExtension::Standard, "DECDMAC", "Define Macro" };
inline constexpr Function DECDLD { FunctionCategory::DCS, 0, 0, '{', 0, 8, VTType::VT220, VTExtension::Standard, "DECDLD", "Down-Line-Load Character Set (DRCS)" };
// The last DCS row, '|' being one above the '{' of DECDLD. Both are open to a VT220.
inline constexpr Function DECUDK { FunctionCategory::DCS, 0, 0, '|', 0, 2, VTType::VT220, VTExtension::Standard, "DECUDK", "User-Defined Keys" };

// VT52
inline constexpr Function VT52_ANSI { FunctionCategory::VT52, 0, 0, '<', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_ANSI", "VT52: Leave VT52, return to ANSI mode." };
// Same byte as the ESC row DECKPAM. VT52 sequences form a category of their own, so equal bytes
// can mean something else there without a clash of keys.
inline constexpr Function VT52_DECKPAM { FunctionCategory::VT52, 0, 0, '=', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_DECKPAM", "VT52: Enter alternate keypad mode." };
inline constexpr Function VT52_DECKPNM { FunctionCategory::VT52, 0, 0, '>', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_DECKPNM", "VT52: Exit alternate keypad mode." };
// The cursor keys keep the letters 'A' to 'D' of CUU, CUD, CUF and CUB, but both bounds are 0: no
// repeat count is accepted here, unlike in the CSI rows.
inline constexpr Function VT52_CUU { FunctionCategory::VT52, 0, 0, 'A', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_CUU", "VT52: Cursor Up." };
inline constexpr Function VT52_CUD { FunctionCategory::VT52, 0, 0, 'B', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_CUD", "VT52: Cursor Down." };
inline constexpr Function VT52_CUF { FunctionCategory::VT52, 0, 0, 'C', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_CUF", "VT52: Cursor Right." };
inline constexpr Function VT52_CUB { FunctionCategory::VT52, 0, 0, 'D', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_CUB", "VT52: Cursor Left." };
// 'F' and 'G' mean something else in the other categories, such as CPL and CHA among the CSI rows,
// so a handler has to know the category before it looks at the final byte.
inline constexpr Function VT52_GRAPHICS_ON { FunctionCategory::VT52, 0, 0, 'F', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_GRAPHICS_ON", "VT52: Enter graphics mode." };
inline constexpr Function VT52_GRAPHICS_OFF { FunctionCategory::VT52, 0, 0, 'G', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_GRAPHICS_OFF", "VT52: Exit graphics mode." };
inline constexpr Function VT52_HOME { FunctionCategory::VT52, 0, 0, 'H', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_HOME", "VT52: Cursor to home (row 1, column 1)." };
// Reverse line feed is 'I' here and 'M' in the ESC row RI, so the ANSI and the VT52 form need
// separate cases.
inline constexpr Function VT52_RI { FunctionCategory::VT52, 0, 0, 'I', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_RI", "VT52: Reverse line feed." };
inline constexpr Function VT52_ED { FunctionCategory::VT52, 0, 0, 'J', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_ED", "VT52: Erase to end of screen." };
inline constexpr Function VT52_EL { FunctionCategory::VT52, 0, 0, 'K', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_EL", "VT52: Erase to end of line." };
// The one VT52 row with parameters, and it takes exactly two: the row and the column, which follow
// the 'Y'. The bounds pack to 2 * 16 + 2 = 34 and add 34 << 17 = 4456448 to the id.
inline constexpr Function VT52_CUP { FunctionCategory::VT52, 0, 0, 'Y', 2, 2, VTType::VT100, VTExtension::Standard, "VT52_CUP", "VT52: Direct cursor address (ESC Y row col)." };
// The last row of the whole table, since VT52 is the highest category and 'Z' its highest final
// byte.
inline constexpr Function VT52_DECID { FunctionCategory::VT52, 0, 0, 'Z', 0, 0, VTType::VT100, VTExtension::Standard, "VT52_DECID", "VT52: Identify (responds ESC / Z)." };

// Number of definitions.
inline constexpr size_t DefinitionCount = 247;

// Every definition, in key order.
inline constexpr std::array<Function, DefinitionCount> inKeyOrder {
    EOT, BEL, BS, TAB, LF, VT, FF, CR,
    LS1, LS0, SCS_G0_SPECIAL, SCS_G1_SPECIAL, SCS_G2_SPECIAL, SCS_G3_SPECIAL, DECDHL_Top, DECDHL_Bottom,
    SCS_G0_DUTCH, SCS_G1_DUTCH, DECSWL, DECBI, DECDWL, DECSC, DECRS, DECALN,
    DECFI, DECKPAM, SCS_G0_SWISS, SCS_G1_SWISS, DECKPNM, SCS_G0_TECHNICAL, SCS_G1_TECHNICAL, DOCS_DEFAULT,
    SCS_G0_BRITISH, SCS_G1_BRITISH, SCS_G2_BRITISH, SCS_G3_BRITISH, SCS_G0_USASCII, SCS_G1_USASCII, SCS_G2_USASCII, SCS_G3_USASCII,
    SCS_G0_FINNISH, SCS_G1_FINNISH, IND, NEL, SCS_G0_NORWEGIAN, SCS_G1_NORWEGIAN, S7C1T, S8C1T,
    DOCS_UTF8, HTS, SCS_G0_SWEDISH, SCS_G1_SWEDISH, SCS_G0_GERMAN, SCS_G1_GERMAN, RI, SS2,
    SS3, SCS_G0_FRENCHCANADIAN, SCS_G1_FRENCHCANADIAN, SCS_G0_FRENCH, SCS_G1_FRENCH, SPA, EPA, DECID,
    SCS_G0_SPANISH, SCS_G1_SPANISH, RIS, LS2, LS3, LS3R, LS2R, LS1R,
    ICH, SL, CUU, SR, CUD, CUF, CUB, CNL,
    CPL, CHA, CUP, CHT, ED, DECSED, EL, DECSEL,
    IL, DL, DCH, PPA, XTPUSHCOLORS, PPR, XTPOPCOLORS, PPB,
    XTREPORTCOLORS, SU, XTSMGRAPHICS, SD, UNSCROLL, XTRMTITLE, NP, PP,
    ECH, CBT, HPA, HPR, REP, SBQUERY, DA1, DA3,
    DA2, VPA, VPR, HVP, TBC, SM, DECSM, RM,
    DECRM, SGR, XTMODKEYS, DSR_ANSI, XTRMMODKEYS, DSR_DEC, DECSSCLS, DECSTR,
    DECSCL, DECRQM_ANSI, DECRQM, DECSCUSR, DECSCA, DECELF, XTVERSION, DECSTBM,
    DECCARA, DECSMKR, XTRESTORE, SCOSC, DECSLRM, XTSHIFTESCAPE, XTSAVE, WINMANIP,
    DECSWBV, DECRARA, XTSMTITLE, XTCAPTURE, ANSISYSSC, DECSMBV, DECRQUPSS, CSIULEAVE,
    CSIUENHCE, CSIUENTER, CSIUQUERY, DECRQDE, DECCRA, DECRQPSR, DECREQTPARM, DECFRA,
    DECSACE, DECTST, XTCHECKSUM, DECRQCRA, DECERA, DECELR, DECINVM, SGRSAVE,
    DECSERA, DECSLE, DECSTGLT, DECSCPP, DECRQLP, DECSNLS, DECAC, SGRRESTORE,
    DECSASD, DECIC, DECLFKC, DECATC, DECSSDT, DECDC, DECPS, SETTITLE,
    SETICON, SETWINTITLE, SETXPROP, SETCOLPAL, SETSPECIALCOLPAL, SETCWD, HYPERLINK, CONEMU,
    COLORFG, COLORBG, COLORCURSOR, COLORMOUSEFG, COLORMOUSEBG, COLORHIGHLIGHTBG, COLORHIGHLIGHTFG, POINTERSHAPE,
    SETTABNAME, SETFONT, CLIPBOARD, SETFONTALL, TEXTSIZING, DESKTOPNOTIFY, RCOLPAL, RCOLSPECIALPAL,
    COLORSPECIAL, RCOLORFG, RCOLORBG, RCOLORCURSOR, RCOLORMOUSEFG, RCOLORMOUSEBG, RCOLORHIGHLIGHTBG, RCOLORHIGHLIGHTFG,
    SEMA, NOTIFY, DUMPSTATE, ITERM2, HIERCONTEXT, KITTYCLIPBOARD, GIP, REGIS,
    STP, DECSIXEL, DECRQSS, XTGETTCAP, DECAUPSS, DECDMAC, DECDLD, DECUDK,
    VT52_ANSI, VT52_DECKPAM, VT52_DECKPNM, VT52_CUU, VT52_CUD, VT52_CUF, VT52_CUB, VT52_GRAPHICS_ON,
    VT52_GRAPHICS_OFF, VT52_HOME, VT52_RI, VT52_ED, VT52_EL, VT52_CUP, VT52_DECID,
};

} // namespace functions

// Guards the table size in both directions. If the count is too low, the initialiser of inKeyOrder
// has too many elements and does not compile. If it is too high, the array ends in default rows of
// category C0, which sort before the VT52 rows and so break the strict order check.
inline constexpr size_t FunctionDefinitionCount = functions::DefinitionCount;

// Every definition, in key order.
inline constexpr std::array<Function, FunctionDefinitionCount> const& functionDefinitions = functions::inKeyOrder;

} // namespace vtengine

#pragma once

// Logging operations a command-line program offers its users.

#include <core/log/Category.h>

#include <string_view>

namespace core::log
{

// Prints the listed categories sorted by name, one "name; description" line each, the names
// left-justified in one column.
void printTagList();

// Enables or disables the categories whose name equals the tag exactly; "error" included.
void enableTag(std::string_view tag, bool enabled);

// Gives every registered category its own copy of the formatter.
void setAllFormatters(Formatter const& formatter);

} // namespace core::log

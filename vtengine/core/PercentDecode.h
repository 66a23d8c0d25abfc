#pragma once

#include <string>
#include <string_view>

namespace vtengine
{

// Replaces every '%' followed by two hexadecimal digits (either case) with the byte they
// name; every other byte, a lone or malformed '%' included, is copied as it is.
[[nodiscard]] std::string percentDecode(std::string_view text);

} // namespace vtengine

// The session script: fixed parts around the three session values, each a string literal.
#pragma once

#include <string>
#include <string_view>

namespace exhibra::app {

// `value` as a double-quoted JavaScript string literal: quotes, backslashes, control characters,
// the two line separators JavaScript ends lines at, and '<' (so "</script>" cannot close a tag)
// are escaped; bytes that are not UTF-8 become U+FFFD.
std::string JsStringLiteral(std::string_view value);

// Part1 + first + Part2 + second + Part3 + third + Part4, the values as string literals, so a
// value from the service can never change what the script does.
std::string BuildSessionScript(std::string_view first, std::string_view second,
                               std::string_view third);

}  // namespace exhibra::app

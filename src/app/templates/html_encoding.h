// HTML encoding of UTF-8 text as the local pages write their values.
#pragma once

#include <string>
#include <string_view>

namespace exhibra::app::templates {

// Appends `text` to `out`: <, >, & and " as named references, the apostrophe as &#39;, other
// characters below U+00A0 unchanged, every character from U+00A0 up as a decimal reference of
// its code point (also beyond the Basic Multilingual Plane), and each malformed UTF-8
// sequence (surrogates and overlong forms included) as the reference of U+FFFD.
void AppendHtmlEncoded(std::string& out, std::string_view text);
std::string HtmlEncode(std::string_view text);

}  // namespace exhibra::app::templates

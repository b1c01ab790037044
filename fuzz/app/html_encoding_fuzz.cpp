// Fuzzes the HTML encoding of page values: the result is valid UTF-8 that can neither open nor
// close markup or an attribute, and every '&' starts a reference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>

#include "app/templates/html_encoding.h"

namespace {

// A named reference of the ones the encoder writes, or a decimal one.
bool ReferenceAt(std::string_view text, size_t at) {
    for (std::string_view name : {"&lt;", "&gt;", "&amp;", "&quot;"}) {
        if (text.substr(at, name.size()) == name)
            return true;
    }
    size_t digits = at + 2;
    if (text.substr(at, 2) != "&#")
        return false;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    return digits > at + 2 && digits < text.size() && text[digits] == ';';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string encoded = exhibra::app::templates::HtmlEncode(text);
    // GLib's check refuses NUL, which is text like any other character here.
    std::string checked = encoded;
    std::replace(checked.begin(), checked.end(), '\0', ' ');
    if (!g_utf8_validate(checked.data(), static_cast<gssize>(checked.size()), nullptr))
        std::abort();
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '<' || c == '>' || c == '"' || c == '\'')
            std::abort();
        if (c == '&' && !ReferenceAt(encoded, i))
            std::abort();
    }
    return 0;
}

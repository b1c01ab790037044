/*
 * Turns three runtime values into JavaScript string literals and joins them between four fixed
 * script parts. Each value is walked one UTF-8 sequence at a time, so its bytes are copied,
 * escaped or replaced before they reach the script.
 */
#include "app/session_script.h"

#include <fmt/format.h>
#include <cstdint>

#include "app/texts.h"

namespace exhibra::app {
namespace {

// Length of the UTF-8 sequence starting at `i` (0 when it is not a valid one).
size_t Utf8Length(std::string_view text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t min = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    // Keeps just the payload bits of the lead byte: for length 3 the mask is 0x7F >> 3 = 0x0F, so
    // 0xE2 gives 0x02. Each continuation byte then adds six bits.
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Well-formed bytes can still be invalid: 0xC0 0xAF decodes to 0x2F, below the two-byte
    // minimum of 0x80, so this overlong form is refused along with surrogates and codes past
    // U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string JsStringLiteral(std::string_view value) {
    std::string out = "\"";
    for (size_t i = 0; i < value.size();) {
        const auto c = static_cast<unsigned char>(value[i]);
        const size_t length = Utf8Length(value, i);
        // Only one byte is skipped, so a broken sequence does not swallow what follows: 0xE2 and
        // then "A" gives U+FFFD and "A".
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // Length 3 was checked first, so reading the bytes at i + 1 and i + 2 stays inside the
        // value.
        if (length == 3 && c == 0xE2 && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(value[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(value[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || c == '<') {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out.append(value.substr(i, length));
        }
        i += length;
    }
    out += '"';
    return out;
}

std::string BuildSessionScript(std::string_view first, std::string_view second,
                               std::string_view third) {
    std::string script(texts::SessionScriptPart1);
    script += JsStringLiteral(first);
    script += texts::SessionScriptPart2;
    script += JsStringLiteral(second);
    script += texts::SessionScriptPart3;
    script += JsStringLiteral(third);
    script += texts::SessionScriptPart4;
    return script;
}

}  // namespace exhibra::app

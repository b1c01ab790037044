#include "app/templates/html_encoding.h"

#include <cstdint>

namespace exhibra::app::templates {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes one character at `text[pos]` and advances `pos`. A malformed sequence gives
// U+FFFD and advances past its longest valid prefix (at least one byte), so the bytes after
// it are decoded on their own.
char32_t DecodeOne(std::string_view text, size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    ++pos;
    size_t length = 0;
    char32_t code = 0;
    // The allowed range of the second byte excludes overlong forms, surrogates and code
    // points above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return kReplacement;
    }
    for (size_t i = 0; i < length; ++i) {
        if (pos >= text.size())
            return kReplacement;
        const auto c = static_cast<unsigned char>(text[pos]);
        if (i == 0 ? (c < low || c > high) : !IsContinuation(c))
            return kReplacement;
        code = (code << 6) | (c & 0x3F);
        ++pos;
    }
    return code;
}

void AppendReference(std::string& out, char32_t code) {
    out += "&#";
    out += std::to_string(static_cast<uint32_t>(code));
    out += ';';
}

}  // namespace

void AppendHtmlEncoded(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            ++pos;
            switch (c) {
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '&':
                    out += "&amp;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                default:
                    out += c;
                    break;
            }
            continue;
        }
        const size_t start = pos;
        const char32_t code = DecodeOne(text, pos);
        if (code < 0xA0) {
            // U+0080 to U+009F stay as they are, in their UTF-8 form.
            out.append(text.substr(start, pos - start));
        } else {
            AppendReference(out, code);
        }
    }
}

std::string HtmlEncode(std::string_view text) {
    std::string out;
    AppendHtmlEncoded(out, text);
    return out;
}

}  // namespace exhibra::app::templates

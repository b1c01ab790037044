/*
 * Runs a page's Execute against an output stream and turns values and attributes into HTML text.
 * Generate holds the stream in writer_ while Execute runs; the member Write functions fetch it
 * through CurrentWriter and pass it to their static To counterparts, which need no running
 * Generate. Values are encoded on the way out, but literals, attribute prefixes and suffixes are
 * written as given.
 */
#include "app/templates/page_template.h"

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "app/templates/html_encoding.h"
#include "app/templates/texts.h"

namespace exhibra::app::templates {
namespace {

// The text of a value that is not a callback; none gives the empty text.
std::string TextOf(const Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return std::string(v ? texts::TrueText : texts::FalseText);
            } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
                return fmt::format("{}", v);
            } else {
                // None and callbacks land here; WriteTo handles both before it asks for a text.
                return {};
            }
        },
        value);
}

void WriteText(std::ostream& writer, std::string_view text) {
    writer.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

std::string PageTemplate::GenerateString() {
    std::ostringstream writer;
    Generate(writer);
    return std::move(writer).str();
}

void PageTemplate::Generate(std::ostream& writer) {
    // The destructor clears writer_ on return and on an exception alike, so no pointer to a stream
    // that may be gone stays behind.
    struct Reset {
        std::ostream*& slot;
        ~Reset() { slot = nullptr; }
    } reset{writer_};
    writer_ = &writer;
    Execute();
}

std::ostream& PageTemplate::CurrentWriter() const {
    if (writer_ == nullptr) {
        throw std::logic_error("page template written outside Generate");
    }
    return *writer_;
}

void PageTemplate::WriteLiteral(std::string_view text) {
    WriteLiteralTo(CurrentWriter(), text);
}

void PageTemplate::WriteLiteralTo(std::ostream& writer, std::string_view text) {
    WriteText(writer, text);
}

void PageTemplate::Write(const Value& value) {
    WriteTo(CurrentWriter(), value);
}

void PageTemplate::WriteTo(std::ostream& writer, const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        return;
    }
    if (const auto* callback = std::get_if<WriterCallback>(&value)) {
        // Calling an empty std::function would throw std::bad_function_call; an empty callback
        // writes nothing instead.
        if (*callback) {
            (*callback)(writer);
        }
        return;
    }
    WriteText(writer, HtmlEncode(TextOf(value)));
}

void PageTemplate::WriteAttribute(std::string_view name, std::string_view prefix,
                                  std::string_view suffix, std::span<const AttributePart> parts) {
    WriteAttributeTo(CurrentWriter(), name, prefix, suffix, parts);
}

void PageTemplate::WriteAttributeTo(std::ostream& writer, std::string_view name,
                                    std::string_view prefix, std::string_view suffix,
                                    std::span<const AttributePart> parts) {
    if (parts.empty()) {
        WriteText(writer, prefix);
        WriteText(writer, suffix);
        return;
    }
    // Turns true at the first part not skipped, wherever it stands. With prefix ' class="', parts
    // none, "a" and "b", and a space as the last part's own prefix, the result is ' class="a b"'.
    // An empty string counts as written and gives an empty attribute; if all parts are skipped,
    // nothing is written.
    bool written = false;
    for (const AttributePart& part : parts) {
        const Value* value = &part.PartValue;
        // Declared outside the bool branch because value may point to it until the part is
        // written.
        Value name_value;
        if (std::holds_alternative<std::monostate>(*value)) {
            continue;
        }
        if (const bool* flag = std::get_if<bool>(value)) {
            if (!*flag) {
                continue;
            }
            name_value = std::string(name);
            value = &name_value;
        }
        WriteText(writer, written ? std::string_view(part.PartPrefix) : prefix);
        written = true;
        // A callback goes through WriteTo even when marked literal, since TextOf would give an
        // empty text for it.
        if (part.Literal && !std::holds_alternative<WriterCallback>(*value)) {
            WriteText(writer, TextOf(*value));
        } else {
            WriteTo(writer, *value);
        }
    }
    if (written) {
        WriteText(writer, suffix);
    }
}

}  // namespace exhibra::app::templates

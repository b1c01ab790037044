// The base of the local page templates: the current writer and the output rules they share.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace exhibra::app::templates {

// Writes to the writer itself; the value rule calls it instead of writing a text.
using WriterCallback = std::function<void(std::ostream& writer)>;

// A value as the templates write it: none, a text, a truth value, a number or a callback.
using Value = std::variant<std::monostate, std::string, bool, int64_t, double, WriterCallback>;

struct AttributePart {
    std::string PartPrefix;
    Value PartValue;
    // Written as its text without encoding.
    bool Literal = false;
};

// One implementation behind the three template base classes.
class PageTemplate {
  public:
    virtual ~PageTemplate() = default;
    PageTemplate(const PageTemplate&) = delete;
    PageTemplate& operator=(const PageTemplate&) = delete;

    // Generates into an in-memory writer and returns the text; failures reach the caller.
    std::string GenerateString();
    // Sets Writer for the time of Execute only, also when Execute fails.
    void Generate(std::ostream& writer);

    void WriteLiteral(std::string_view text);
    static void WriteLiteralTo(std::ostream& writer, std::string_view text);
    void Write(const Value& value);
    // The value rule: none writes nothing, a callback writes itself, anything else is written
    // as its text, HTML-encoded.
    static void WriteTo(std::ostream& writer, const Value& value);
    void WriteAttribute(std::string_view name, std::string_view prefix, std::string_view suffix,
                        std::span<const AttributePart> parts);
    void WriteAttribute(std::string_view name, std::string_view prefix, std::string_view suffix,
                        std::initializer_list<AttributePart> parts) {
        WriteAttribute(name, prefix, suffix, std::span(parts.begin(), parts.size()));
    }
    // The attribute rule: no parts write prefix and suffix; otherwise parts that are none or
    // false are skipped, true stands for the attribute's name, the first written part takes
    // the attribute's prefix instead of its own, and the suffix follows only when a part was
    // written.
    static void WriteAttributeTo(std::ostream& writer, std::string_view name,
                                 std::string_view prefix, std::string_view suffix,
                                 std::span<const AttributePart> parts);

    // Writes the page to Writer.
    virtual void Execute() = 0;

    // The writer of the running Generate; null otherwise.
    std::ostream* Writer() const { return writer_; }

  protected:
    PageTemplate() = default;

  private:
    std::ostream& CurrentWriter() const;

    std::ostream* writer_ = nullptr;
};

class FileEntryPageBase : public PageTemplate {};
class FileGroupPageBase : public PageTemplate {};
class GroupCatalogPageBase : public PageTemplate {};

}  // namespace exhibra::app::templates

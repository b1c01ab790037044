// A pull reader over libxml2's push parser with the operations the XML records use; no tree is
// built, nodes are handed out as the parser reports them.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace exhibra::core {

// A document that is not well-formed. Never swallowed by a record reader's guard.
class XmlMalformedError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A read that fails on a well-formed document, e.g. text asked of an element with children.
class XmlContentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Elements nest at most this deep in a document the reader reads; a deeper one is refused as not
// well-formed. Records nest six deep at most (the record file: root, list, item, file list,
// file, field), and the reader reads nothing but records; the bound keeps the parser's stacks
// small whatever the input.
inline constexpr size_t kMaxXmlDepth = 64;

// An element has at most this many attributes (namespace declarations included) in a document the
// reader reads; more are refused as not well-formed. Records carry none, and libxml2 checks an
// element's attributes pairwise, so the bound keeps that check small.
inline constexpr size_t kMaxXmlAttributes = 64;

enum class XmlNodeType { None, Element, EndElement, Text, Other };

class XmlReader {
  public:
    // Reads from a copy of `bytes`. No DTD is loaded, no external entity resolved, no network.
    // Only the parser's errors fail the read with XmlMalformedError, not its warnings; so do a
    // document type whose internal subset holds anything but white space, elements nested
    // deeper than kMaxXmlDepth, or an element with more than kMaxXmlAttributes.
    static XmlReader FromMemory(std::string_view bytes);
    // The same, reading `bytes` where they are: a document moved in is not copied.
    static XmlReader FromBuffer(std::string bytes);

    XmlReader(XmlReader&&) noexcept;
    XmlReader& operator=(XmlReader&&) noexcept;
    ~XmlReader();

    // Steps over declarations, comments, processing instructions and white space.
    XmlNodeType MoveToContent();
    XmlNodeType NodeType() const;
    // Qualified name of an element or end tag; empty for other nodes. Valid while the reader is.
    std::string_view Name() const { return name_; }
    bool IsEmptyElement() const { return empty_; }
    // False once the document has no more nodes.
    bool Read();
    // On an element: its character content, stepping past its end tag. When the element holds
    // a child element, throws XmlContentError and leaves the reader on that child.
    std::string ReadElementText();
    // On an end tag: steps past it.
    void ReadEndTag();
    // Parses the rest of the document unread, so that a fault anywhere in it fails the read.
    void ReadToEnd();
    bool AtEnd() const { return at_end_; }

  private:
    // What the parser reported, finer than XmlNodeType: white space and CDATA apart from text.
    enum class Kind : unsigned char { None, Element, EndElement, Text, Blank, Cdata, Other };
    struct Impl;
    explicit XmlReader(std::unique_ptr<Impl> impl);
    void Step();

    std::unique_ptr<Impl> impl_;
    bool started_ = false;
    bool at_end_ = false;
    // The current node, kept here since the record readers ask for it several times per node.
    Kind kind_ = Kind::None;
    bool empty_ = false;
    std::string_view name_;
};

// Runs `body`, swallowing any failure except a malformed document, as record readers do for
// each child element. Returns whether the body completed.
template <typename F>
bool GuardXml(F&& body) {
    try {
        std::forward<F>(body)();
        return true;
    } catch (const XmlMalformedError&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace exhibra::core

// What a reader reports of a document, walked the way the record readers walk it, by our reader
// and by libxml2's tree reader: the tests and the differential fuzz target compare the two.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml_reader.h"

namespace exhibra::core::testing {

// One line per step: every element is asked for its text; other nodes are stepped over. A
// document that fails ends with "malformed".
struct Walk {
    std::vector<std::string> lines;
    bool malformed = false;
};

inline const char* TypeWord(XmlNodeType type) {
    switch (type) {
        case XmlNodeType::Element:
            return "element";
        case XmlNodeType::EndElement:
            return "end";
        case XmlNodeType::Text:
            return "text";
        case XmlNodeType::Other:
            return "other";
        case XmlNodeType::None:
            break;
    }
    return "none";
}

inline Walk OurWalk(std::string_view document) {
    Walk walk;
    try {
        auto reader = XmlReader::FromMemory(document);
        reader.Read();
        while (!reader.AtEnd()) {
            const XmlNodeType type = reader.NodeType();
            std::string line = std::string(TypeWord(type)) + " " + std::string(reader.Name());
            if (type != XmlNodeType::Element) {
                walk.lines.push_back(line);
                reader.Read();
                continue;
            }
            line += reader.IsEmptyElement() ? " empty" : "";
            walk.lines.push_back(line);
            try {
                walk.lines.push_back("= " + reader.ReadElementText());
            } catch (const XmlContentError&) {
                walk.lines.push_back("holds an element");
            }
        }
    } catch (const XmlMalformedError&) {
        walk.malformed = true;
    }
    return walk;
}

// The same walk over xmlTextReader, which builds the document's tree as it goes.
class TreeWalker {
  public:
    explicit TreeWalker(std::string_view document)
        : reader_(xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                     nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {
        if (reader_ != nullptr)
            xmlTextReaderSetStructuredErrorHandler(
                reader_, [](void* arg, xmlErrorPtr) { *static_cast<bool*>(arg) = true; }, &error_);
    }
    ~TreeWalker() {
        if (reader_ != nullptr)
            xmlFreeTextReader(reader_);
    }
    TreeWalker(const TreeWalker&) = delete;
    TreeWalker& operator=(const TreeWalker&) = delete;

    Walk Run() {
        Walk walk;
        if (reader_ == nullptr || !Step()) {
            walk.malformed = failed_;
            return walk;
        }
        while (!at_end_) {
            const XmlNodeType type = Type();
            std::string line = std::string(TypeWord(type)) + " " + Name();
            if (type != XmlNodeType::Element) {
                walk.lines.push_back(line);
                if (!Step())
                    break;
                continue;
            }
            line += xmlTextReaderIsEmptyElement(reader_) == 1 ? " empty" : "";
            walk.lines.push_back(line);
            if (!ElementText(walk))
                break;
        }
        walk.malformed = failed_;
        return walk;
    }

  private:
    // False when the walk is over, at the end or failed.
    bool Step() {
        if (at_end_)
            return false;
        const int result = xmlTextReaderRead(reader_);
        if (result == 1 && !error_)
            return true;
        at_end_ = true;
        failed_ = result < 0 || error_;
        return false;
    }

    int RawType() const { return xmlTextReaderNodeType(reader_); }

    XmlNodeType Type() const {
        switch (RawType()) {
            case XML_READER_TYPE_ELEMENT:
                return XmlNodeType::Element;
            case XML_READER_TYPE_END_ELEMENT:
                return XmlNodeType::EndElement;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
                return XmlNodeType::Text;
            default:
                return XmlNodeType::Other;
        }
    }

    std::string Name() const {
        const XmlNodeType type = Type();
        if (type != XmlNodeType::Element && type != XmlNodeType::EndElement)
            return {};
        const xmlChar* name = xmlTextReaderConstName(reader_);
        return name == nullptr ? std::string() : reinterpret_cast<const char*>(name);
    }

    // The element's text as ReadElementText gives it; false when the walk is over.
    bool ElementText(Walk& walk) {
        if (xmlTextReaderIsEmptyElement(reader_) == 1) {
            walk.lines.push_back("= ");
            return Step();
        }
        std::string text;
        while (Step()) {
            const int type = RawType();
            if (type == XML_READER_TYPE_ELEMENT) {
                walk.lines.push_back("holds an element");
                return true;
            }
            if (type == XML_READER_TYPE_END_ELEMENT) {
                walk.lines.push_back("= " + text);
                return Step();
            }
            if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                type == XML_READER_TYPE_WHITESPACE ||
                type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
                const xmlChar* value = xmlTextReaderConstValue(reader_);
                if (value != nullptr)
                    text += reinterpret_cast<const char*>(value);
            }
        }
        if (!failed_)
            failed_ = true;  // ended inside an element
        return false;
    }

    xmlTextReaderPtr reader_;
    bool error_ = false;
    bool at_end_ = false;
    bool failed_ = false;
};

inline Walk TreeWalk(std::string_view document) {
    return TreeWalker(document).Run();
}

// libxml2 hands its error handlers whatever context the failing call had, so the flag is the
// thread's own.
inline bool& WholeParseError() {
    static thread_local bool error = false;
    return error;
}

inline void NoteError(void*, const char*, ...) {
    WholeParseError() = true;
}

// Whether libxml2's parser, given the whole document at once, reads it without reporting an
// error, whether through the parser's own handler or (encodings) through the thread's ones.
inline bool WholeDocumentParses(std::string_view document) {
    WholeParseError() = false;
    const xmlGenericErrorFunc generic = xmlGenericError;
    void* const generic_context = xmlGenericErrorContext;
    const xmlStructuredErrorFunc structured = xmlStructuredError;
    void* const structured_context = xmlStructuredErrorContext;
    xmlSetGenericErrorFunc(nullptr, NoteError);
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) { WholeParseError() = true; });
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    parser->sax->serror = [](void*, xmlErrorPtr) { WholeParseError() = true; };
    xmlDocPtr doc =
        xmlCtxtReadMemory(parser, document.data(), static_cast<int>(document.size()), nullptr,
                          nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool parsed = doc != nullptr && parser->wellFormed != 0 && !WholeParseError();
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(parser);
    xmlSetGenericErrorFunc(generic_context, generic);
    xmlSetStructuredErrorFunc(structured_context, structured);
    return parsed;
}

// Line ends as XML reads them. libxml2's piece-by-piece parser hands CDATA sections over as they
// stand, carriage returns and all, where the whole-document parser turns each line end into a
// line feed; our reader parses a document with an internal subset whole.
inline std::vector<std::string> NormalizedLineEnds(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        std::string out;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\r') {
                out += line[i];
            } else if (i + 1 >= line.size() || line[i + 1] != '\n') {
                out += '\n';
            }
        }
        line = std::move(out);
    }
    return lines;
}

// Both read it alike: the same lines, or both refuse it. Where the tree reader refuses, where
// each notices the fault may differ, so only the verdict is compared. The tree reader hands its
// parser 512-byte pieces, and libxml2 read piece by piece refuses some well-formed documents (a
// quote in a processing instruction inside the document type, for one) and lets some faults
// pass (bytes that are no UTF-8 in a CDATA section, for one). Where the verdicts differ, ours
// must be that of libxml2's parser given the whole document.
inline bool SameWalk(std::string_view document) {
    const Walk ours = OurWalk(document);
    const Walk tree = TreeWalk(document);
    if (tree.malformed != ours.malformed)
        return ours.malformed == !WholeDocumentParses(document);
    if (tree.malformed)
        return true;
    return NormalizedLineEnds(ours.lines) == NormalizedLineEnds(tree.lines);
}

}  // namespace exhibra::core::testing

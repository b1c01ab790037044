// What a reader reports of a document, walked the way the record readers walk it, by our reader
// and by libxml2's tree reader: the tests and the differential fuzz target compare the two.
#pragma once

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml_reader.h"

namespace exhibra::core::testing {

// One line per step: every element is asked for its text; other nodes are stepped over. A
// document that fails ends with "malformed".
struct Walk {
    std::vector<std::string> lines;
    bool malformed = false;
    size_t depth = 0;       // elements open at most (the tree reader's walk only)
    size_t attributes = 0;  // the most attributes of one element (the tree reader's walk only)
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
        // Errors only: a warning leaves the document well-formed.
        if (reader_ != nullptr)
            xmlTextReaderSetStructuredErrorHandler(
                reader_,
                [](void* arg, xmlErrorPtr error) {
                    if (error != nullptr && error->level >= XML_ERR_ERROR)
                        *static_cast<bool*>(arg) = true;
                },
                &error_);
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
            Deepest(walk);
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

    // An element counts as open when it is not empty, as the nesting bound counts it; its
    // attributes count with namespace declarations.
    void Deepest(Walk& walk) const {
        const int depth =
            xmlTextReaderDepth(reader_) + (xmlTextReaderIsEmptyElement(reader_) == 1 ? 0 : 1);
        walk.depth = std::max(walk.depth, static_cast<size_t>(std::max(depth, 0)));
        const int attributes = xmlTextReaderAttributeCount(reader_);
        walk.attributes = std::max(walk.attributes, static_cast<size_t>(std::max(attributes, 0)));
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

// Whether the document's type has an internal subset that holds anything but white space, as
// libxml2's whole-document parser finds it: the subset's "[" follows the declaration's name and
// external identifier. The parse stops there, or at the root element, so the subset itself is
// never parsed.
inline bool HasFilledSubset(std::string_view document) {
    struct Found {
        bool filled = false;
    } found;
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.internalSubset = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        xmlParserInputPtr input = parser->input;
        if (input->cur[0] == '[') {
            // What the parser holds grows as it converts the input to UTF-8.
            size_t at = static_cast<size_t>(input->cur - input->base) + 1;
            for (;;) {
                if (input->base + at >= input->end) {
                    if (xmlParserInputGrow(input, 64) <= 0)
                        break;
                    continue;
                }
                if (!IS_BLANK_CH(input->base[at]))
                    break;
                ++at;
            }
            static_cast<Found*>(parser->_private)->filled =
                input->base + at >= input->end || input->base[at] != ']';
        }
        xmlStopParser(parser);
    };
    sax.startElementNs = [](void* context, const xmlChar*, const xmlChar*, const xmlChar*, int,
                            const xmlChar**, int, int, const xmlChar**) {
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
    };
    sax.serror = [](void*, xmlErrorPtr) {};
    xmlParserCtxtPtr parser =
        xmlCreateMemoryParserCtxt(document.data(), static_cast<int>(document.size()));
    if (parser == nullptr)
        return false;
    xmlSAXHandler* own = parser->sax;
    parser->sax = &sax;
    parser->_private = &found;
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(parser);
    // Entities declared without our handler seeing the subset (after a fault) are kept in a
    // document libxml2 makes for them.
    if (parser->myDoc != nullptr)
        xmlFreeDoc(parser->myDoc);
    parser->sax = own;
    xmlFreeParserCtxt(parser);
    return found.filled;
}

// Both read it alike: the same lines, or both refuse it. Where the tree reader refuses, where
// each notices the fault may differ, so only the verdict is compared. Ours also refuses, however
// the tree reader reads them, documents with an internal subset that holds anything (which the
// tree reader is not even asked about: its entities may cost it time out of all proportion),
// documents nested deeper than kMaxXmlDepth and those with an element of more than
// kMaxXmlAttributes.
inline bool SameWalk(std::string_view document) {
    const Walk ours = OurWalk(document);
    if (HasFilledSubset(document))
        return ours.malformed;
    const Walk tree = TreeWalk(document);
    if (tree.depth > kMaxXmlDepth || tree.attributes > kMaxXmlAttributes)
        return ours.malformed;
    if (tree.malformed != ours.malformed)
        return false;
    if (tree.malformed)
        return true;
    return ours.lines == tree.lines;
}

}  // namespace exhibra::core::testing

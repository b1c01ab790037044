/*
 * Parses a page once, in the constructor, gathering the parser's complaints in errors_ and keeping
 * the tree in doc_ until the destructor frees it. Values then runs an XPath expression over that
 * tree in a fresh context and copies the text of the selected nodes out. When no tree could be
 * built, that is itself recorded as an error and queries give an empty list.
 */
#include "html_check.h"

#include <libxml/xmlerror.h>

#include <set>

namespace exhibra::app::templates::testing {
namespace {

// Elements the pages use that this parser predates; knowing them is no page fault.
const std::set<std::string> kNewerElements = {"video"};

}  // namespace

ParsedPage::ParsedPage(const std::string& html) {
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    xmlSetStructuredErrorFunc(this, [](void* self, xmlErrorPtr error) {
        auto* page = static_cast<ParsedPage*>(self);
        if (error->code == XML_HTML_UNKNOWN_TAG && error->str1 != nullptr &&
            kNewerElements.count(error->str1) != 0) {
            return;
        }
        page->errors_.emplace_back(error->message != nullptr ? error->message : "?");
    });
    doc_ = htmlCtxtReadMemory(context, html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                              HTML_PARSE_NONET);
    // The handler belongs to libxml2's global state, not to this context. Left in place, it would
    // receive later errors with a pointer to a page that may be gone.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    htmlFreeParserCtxt(context);
    if (doc_ == nullptr) {
        errors_.emplace_back("no document");
    }
}

ParsedPage::~ParsedPage() {
    if (doc_ != nullptr) {
        xmlFreeDoc(doc_);
    }
}

std::vector<std::string> ParsedPage::Values(const std::string& xpath) const {
    std::vector<std::string> values;
    if (doc_ == nullptr) {
        return values;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    // An expression that fails to evaluate gives an empty list, just like one that matches
    // nothing.
    if (result != nullptr && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            // This is an allocated copy, so it has to be freed after the string is built from it.
            xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            xmlFree(text);
        }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return values;
}

}  // namespace exhibra::app::templates::testing

// Parses a generated page with libxml2's HTML parser and answers XPath questions about it.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <vector>

namespace exhibra::app::templates::testing {

class ParsedPage {
  public:
    explicit ParsedPage(const std::string& html);
    ~ParsedPage();
    ParsedPage(const ParsedPage&) = delete;
    ParsedPage& operator=(const ParsedPage&) = delete;

    // Parser errors, except the parser not knowing newer elements such as <video>.
    const std::vector<std::string>& Errors() const { return errors_; }
    // The text values of the nodes the expression selects (attributes, text, elements).
    std::vector<std::string> Values(const std::string& xpath) const;
    int Count(const std::string& xpath) const { return static_cast<int>(Values(xpath).size()); }

  private:
    std::vector<std::string> errors_;
    htmlDocPtr doc_ = nullptr;
};

}  // namespace exhibra::app::templates::testing

// An XML writer over libxml2's xmlTextWriter, producing UTF-8 text in memory.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace exhibra::core {

class XmlWriter {
  public:
    // Without indentation; `declaration` writes the XML declaration with UTF-8 encoding.
    explicit XmlWriter(bool declaration = true);
    XmlWriter(XmlWriter&&) noexcept;
    XmlWriter& operator=(XmlWriter&&) noexcept;
    ~XmlWriter();

    // An empty text gives an empty element.
    void WriteElementString(std::string_view name, std::string_view text);
    void WriteStartElement(std::string_view name);
    void WriteEndElement();
    // Closes every open element and returns the document's text.
    std::string Finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace exhibra::core

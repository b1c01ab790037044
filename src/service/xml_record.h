// The XML record interface and the reading and writing rules that every XML record shares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml_reader.h"
#include "core/xml_writer.h"

namespace exhibra::service {

// Records carry no schema; the type exists so GetSchema has something to point at.
struct XmlSchema;

class XmlRecord {
  public:
    virtual ~XmlRecord() = default;

    virtual const XmlSchema* GetSchema() const { return nullptr; }
    // Reads the record's whole element, start and end tag included, whatever its name; the
    // reader stands on the start element or ahead of it. Fields whose element is missing keep
    // their values.
    virtual void ReadXml(core::XmlReader& reader) = 0;
    // Writes the record's child elements into the element the caller has opened.
    virtual void WriteXml(core::XmlWriter& writer) const = 0;

    // The interface holds no data, so records compare by their own fields alone.
    bool operator==(const XmlRecord&) const = default;

  protected:
    XmlRecord() = default;
    XmlRecord(const XmlRecord&) = default;
    XmlRecord& operator=(const XmlRecord&) = default;
    XmlRecord(XmlRecord&&) = default;
    XmlRecord& operator=(XmlRecord&&) = default;
};

// The element's text as a decimal 32-bit integer; anything else is a content error, which the
// caller's guard swallows.
int32_t ReadIntElement(core::XmlReader& reader);
void WriteIntElement(core::XmlWriter& writer, std::string_view name, int32_t value);

// The loop that every record and list reader shares. The reader stands inside an element.
// Each child element goes to `read_child(name, reader)` under its own guard; a child it does
// not take (returns false) is read as text and dropped. A failure inside the guard is
// swallowed and the loop goes on wherever the reader stands, so the children of an element
// that could not be read as text are visited as if they were our own. Returns after the end
// tag named `end_name`, or at the end of input. A malformed document always escapes.
template <typename ReadChild>
void ReadChildElements(core::XmlReader& reader, std::string_view end_name, ReadChild&& read_child) {
    for (;;) {
        switch (reader.NodeType()) {
            case core::XmlNodeType::Element:
                core::GuardXml([&] {
                    if (!read_child(reader.Name(), reader))
                        reader.ReadElementText();
                });
                break;
            case core::XmlNodeType::EndElement: {
                const bool done = reader.Name() == end_name;
                reader.ReadEndTag();
                if (done)
                    return;
                break;
            }
            default:
                if (!reader.Read())
                    return;
                break;
        }
    }
}

// Record reading rule: an empty element leaves the record as it is; otherwise the children
// are read until the end tag carrying the start element's own name.
template <typename ReadChild>
void ReadRecordElement(core::XmlReader& reader, ReadChild&& read_child) {
    reader.MoveToContent();
    if (reader.IsEmptyElement()) {
        reader.Read();
        return;
    }
    const std::string start_name(reader.Name());
    reader.Read();
    ReadChildElements(reader, start_name, std::forward<ReadChild>(read_child));
}

// List container reading rule: an empty container holds nothing; otherwise each child goes to
// `read_child(name, reader)` as in ReadChildElements, and the container ends at its fixed name.
template <typename ReadChild>
void ReadListChildren(core::XmlReader& reader, std::string_view container_name,
                      ReadChild&& read_child) {
    reader.MoveToContent();
    if (reader.IsEmptyElement()) {
        reader.Read();
        return;
    }
    reader.Read();
    ReadChildElements(reader, container_name, std::forward<ReadChild>(read_child));
}

// The rule above where items named `item_name` are read with `read_item(reader)` (which reads
// and appends one item) and other children are dropped.
template <typename ReadItem>
void ReadListContainer(core::XmlReader& reader, std::string_view container_name,
                       std::string_view item_name, ReadItem&& read_item) {
    ReadListChildren(reader, container_name, [&](std::string_view name, core::XmlReader& r) {
        if (name != item_name)
            return false;
        read_item(r);
        return true;
    });
}

// Record writing rule for a list: nothing at all when empty, else the container with one item
// element per record, in list order.
template <typename Item>
void WriteListContainer(core::XmlWriter& writer, std::string_view container_name,
                        std::string_view item_name, const std::vector<Item>& items) {
    if (items.empty())
        return;
    writer.WriteStartElement(container_name);
    for (const Item& item : items) {
        writer.WriteStartElement(item_name);
        item.WriteXml(writer);
        writer.WriteEndElement();
    }
    writer.WriteEndElement();
}

}  // namespace exhibra::service

// Reading a whole XML document into one record or into a list of records. A document moved in
// is read where it is; a fault anywhere in it, even after the records, fails the read.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml_reader.h"
#include "service/xml_record.h"

namespace exhibra::service {

// The document's root element, whatever its name, read whole into a new record.
template <typename Record>
Record DeserializeXml(std::string data) {
    Record record;
    auto reader = core::XmlReader::FromBuffer(std::move(data));
    record.ReadXml(reader);
    reader.ReadToEnd();
    return record;
}

// The root element, whatever its name, read as a list: each child element named like the record
// type (`Record::kTypeName`) becomes one item, in document order. Other elements are dropped,
// but items nested inside them are still found, since their children are visited in turn.
template <typename Record>
std::vector<Record> DeserializeXmlList(std::string data) {
    std::vector<Record> list;
    auto reader = core::XmlReader::FromBuffer(std::move(data));
    ReadRecordElement(reader, [&list](std::string_view name, core::XmlReader& r) {
        if (name != Record::kTypeName)
            return false;
        Record item;
        item.ReadXml(r);
        list.push_back(std::move(item));
        return true;
    });
    reader.ReadToEnd();
    return list;
}

}  // namespace exhibra::service

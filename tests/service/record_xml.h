// Test helpers: record XML written and read the way the client and the record file do it.
#pragma once

#include <string>
#include <string_view>

#include "core/xml_writer.h"
#include "service/xml_record.h"

namespace exhibra::service::testing {

// One simple element as the writer puts it: empty text gives an empty-element tag.
inline std::string El(std::string_view name, std::string_view text) {
    if (text.empty())
        return "<" + std::string(name) + "/>";
    return "<" + std::string(name) + ">" + std::string(text) + "</" + std::string(name) + ">";
}

inline std::string Wrap(std::string_view name, std::string_view inner) {
    return "<" + std::string(name) + ">" + std::string(inner) + "</" + std::string(name) + ">";
}

// The record inside an element named `root`, without a declaration.
inline std::string WriteRecord(const XmlRecord& record, std::string_view root = "R") {
    core::XmlWriter writer(false);
    writer.WriteStartElement(root);
    record.WriteXml(writer);
    writer.WriteEndElement();
    return writer.Finish();
}

}  // namespace exhibra::service::testing

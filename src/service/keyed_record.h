// The record of three texts that the service returns for a key (the update check's version).
#pragma once

#include <string>

#include "service/xml_record.h"

namespace exhibra::service {

class KeyedRecord : public XmlRecord {
  public:
    std::string Id;
    std::string FirstValue;   // the service's version number
    std::string SecondValue;  // where the newer version is

    void ReadXml(core::XmlReader& reader) override;
    void WriteXml(core::XmlWriter& writer) const override;

    friend bool operator==(const KeyedRecord&, const KeyedRecord&) = default;
};

}  // namespace exhibra::service

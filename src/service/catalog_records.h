// The catalog records: a catalog of file groups and its references to them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/texts.h"
#include "service/xml_record.h"

namespace exhibra::service {

class GroupReference : public XmlRecord {
  public:
    int32_t GroupKey = 0;
    int32_t GroupSubKey = 0;
    std::string Name;
    // In memory only: never written or read.
    bool FirstFlag = false;
    bool SecondFlag = false;
    int32_t ExtraValue = 0;

    void ReadXml(core::XmlReader& reader) override;
    void WriteXml(core::XmlWriter& writer) const override;

    friend bool operator==(const GroupReference&, const GroupReference&) = default;
};

class GroupCatalog : public XmlRecord {
  public:
    static constexpr std::string_view kTypeName = texts::kGroupCatalogTypeName;

    int32_t Id = 0;
    std::string Name;
    std::string InfoText;
    std::string ExtraText;
    int32_t Number = 0;
    // Owned by the catalog. May be set absent; reading then drops the items it finds.
    std::optional<std::vector<GroupReference>> References = std::vector<GroupReference>{};

    void ReadXml(core::XmlReader& reader) override;
    void WriteXml(core::XmlWriter& writer) const override;
    // Reads one references container, appending to References.
    void ReadReferences(core::XmlReader& reader);

    friend bool operator==(const GroupCatalog&, const GroupCatalog&) = default;
};

}  // namespace exhibra::service

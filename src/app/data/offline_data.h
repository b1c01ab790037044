// The offline record: the file groups of the last fetch, its time, and the file's catalogs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "service/catalog_records.h"
#include "service/file_records.h"
#include "service/xml_record.h"

namespace exhibra::app::data {

class OfflineData : public service::XmlRecord {
  public:
    // Only the record file carries catalogs; a fetched record has none.
    std::vector<service::GroupCatalog> Catalogs;
    // Local time of the fetch.
    core::DateTime Timestamp = core::DateTime::MinValue();
    // Absent after a failed fetch.
    std::optional<std::vector<service::FileGroup>> Groups = std::vector<service::FileGroup>{};

    // A real timestamp (neither minimum nor maximum) and at least one group.
    bool IsValid() const;

    // Reads the record's element, whatever its name, its children in any order and number.
    // A child that does not read is logged and skipped; a malformed document throws
    // core::XmlMalformedError.
    void ReadXml(core::XmlReader& reader) override;
    void WriteXml(core::XmlWriter& writer) const override;
    // Append the items of one list element.
    void ReadCatalogs(core::XmlReader& reader);
    void ReadGroups(core::XmlReader& reader);

    friend bool operator==(const OfflineData&, const OfflineData&) = default;
};

// The record file's bytes: byte-order mark, declaration, the root element, no indentation.
std::string WriteRecordDocument(const OfflineData& record);
// Reads a record file's bytes (read where they are when moved in); throws
// core::XmlMalformedError when they are not well-formed.
OfflineData ReadRecordDocument(std::string bytes);

}  // namespace exhibra::app::data

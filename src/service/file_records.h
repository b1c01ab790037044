// The media file records: a group of files with its key pair, and one remote file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/texts.h"
#include "service/xml_record.h"

namespace exhibra::service {

class FileEntry : public XmlRecord {
  public:
    int32_t ExtraValue = 0;  // in memory only: never written or read
    int32_t FileKey = 0;
    int32_t FileSubKey = 0;
    std::string Title;
    std::string Description;
    std::string Url;

    void ReadXml(core::XmlReader& reader) override;
    void WriteXml(core::XmlWriter& writer) const override;
    FileEntry Clone() const;

    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

class FileGroup : public XmlRecord {
  public:
    static constexpr std::string_view kTypeName = texts::kFileGroupTypeName;

    int32_t GroupKey = 0;
    int32_t GroupSubKey = 0;
    std::string Title;
    // Owned by the group; a group always has a list, possibly empty.
    std::vector<FileEntry> Files;

    void ReadXml(core::XmlReader& reader) override;
    void WriteXml(core::XmlWriter& writer) const override;
    // Reads one files container, appending to Files.
    void ReadFiles(core::XmlReader& reader);
    FileGroup Clone() const;

    friend bool operator==(const FileGroup&, const FileGroup&) = default;
};

}  // namespace exhibra::service

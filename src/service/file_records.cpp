/*
 * Turns media file groups and their entries into XML and back. Reading goes by element name, in
 * whatever order the elements come; a group hands its files container to a list reader, which
 * builds each entry through the entry's own reader. Writing keeps a fixed order, and cloning also
 * carries over the entry's value that never reaches the XML.
 */
#include "service/file_records.h"

namespace exhibra::service {

void FileEntry::ReadXml(core::XmlReader& reader) {
    ReadRecordElement(reader, [this](std::string_view name, core::XmlReader& r) {
        if (name == texts::kUrlElement)
            Url = r.ReadElementText();
        else if (name == texts::kDescriptionElement)
            Description = r.ReadElementText();
        else if (name == texts::kFileSubKeyElement)
            FileSubKey = ReadIntElement(r);
        else if (name == texts::kFileKeyElement)
            FileKey = ReadIntElement(r);
        else if (name == texts::kFileTitleElement)
            Title = r.ReadElementText();
        else
            return false;
        // Reports the element as taken, after its branch has read it. An unknown name returns
        // false with the reader untouched, so a new field needs a branch here as well as a line in
        // WriteXml.
        return true;
    });
}

void FileEntry::WriteXml(core::XmlWriter& writer) const {
    writer.WriteElementString(texts::kUrlElement, Url);
    writer.WriteElementString(texts::kDescriptionElement, Description);
    WriteIntElement(writer, texts::kFileSubKeyElement, FileSubKey);
    WriteIntElement(writer, texts::kFileKeyElement, FileKey);
    writer.WriteElementString(texts::kFileTitleElement, Title);
}

FileEntry FileEntry::Clone() const {
    return *this;
}

void FileGroup::ReadXml(core::XmlReader& reader) {
    ReadRecordElement(reader, [this](std::string_view name, core::XmlReader& r) {
        if (name == texts::kGroupKeyElement)
            GroupKey = ReadIntElement(r);
        else if (name == texts::kGroupSubKeyElement)
            GroupSubKey = ReadIntElement(r);
        else if (name == texts::kFilesElement)
            ReadFiles(r);
        else if (name == texts::kGroupTitleElement)
            Title = r.ReadElementText();
        else
            return false;
        return true;
    });
}

void FileGroup::ReadFiles(core::XmlReader& reader) {
    ReadListContainer(reader, texts::kFilesElement, texts::kFileElement,
                      [this](core::XmlReader& r) {
                          // The entry joins the list only once it is read, so one whose reading
                          // throws is not added, while those before it stay. Nothing clears Files
                          // first: a group holding two that reads three more ends with five.
                          FileEntry entry;
                          entry.ReadXml(r);
                          Files.push_back(std::move(entry));
                      });
}

void FileGroup::WriteXml(core::XmlWriter& writer) const {
    WriteIntElement(writer, texts::kGroupKeyElement, GroupKey);
    WriteIntElement(writer, texts::kGroupSubKeyElement, GroupSubKey);
    writer.WriteElementString(texts::kGroupTitleElement, Title);
    WriteListContainer(writer, texts::kFilesElement, texts::kFileElement, Files);
}

FileGroup FileGroup::Clone() const {
    // Copied field by field, unlike an entry, so a field added to the group must be added here
    // too.
    FileGroup copy;
    copy.GroupKey = GroupKey;
    copy.GroupSubKey = GroupSubKey;
    copy.Title = Title;
    copy.Files.reserve(Files.size());
    for (const FileEntry& entry : Files)
        copy.Files.push_back(entry.Clone());
    return copy;
}

}  // namespace exhibra::service

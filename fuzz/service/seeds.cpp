// Writes seed documents for the record fuzzer into the folder given as the only argument.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/xml_writer.h"
#include "service/catalog_records.h"
#include "service/file_records.h"

namespace {

using namespace exhibra;

// Each record goes in an element named by its kTypeName, the same wrapping the fuzzer's round trip
// uses. An empty vector gives a List without children.
template <typename Record>
std::string ListDocument(const std::vector<Record>& records) {
    core::XmlWriter writer(true);
    writer.WriteStartElement("List");
    for (const Record& record : records) {
        writer.WriteStartElement(Record::kTypeName);
        record.WriteXml(writer);
        writer.WriteEndElement();
    }
    return writer.Finish();
}

}  // namespace

// Builds its records in memory and writes them as numbered files. The folder must already exist,
// because ofstream creates files but no folders. A wrong argument count exits with 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    service::FileGroup group;
    group.GroupKey = -3;
    // The ampersand and angle brackets make the writer escape them and the reader turn them back.
    group.Title = "Gruppe & <Titel>";
    for (int i = 0; i < 2; ++i) {
        service::FileEntry entry;
        entry.FileKey = i;
        entry.FileSubKey = 7;
        entry.Url = "http://127.0.0.1/f" + std::to_string(i) + ".jpg";
        entry.Description = "Beschreibung";
        entry.Title = "Datei";
        group.Files.push_back(entry);
    }
    service::GroupCatalog catalog;
    catalog.Id = 4;
    catalog.Name = "Katalog";
    catalog.InfoText = "info";
    service::GroupReference reference;
    reference.GroupKey = 1;
    reference.Name = "ref";
    // The same reference goes in twice, so the seed holds a list with equal neighbours.
    catalog.References->push_back(reference);
    catalog.References->push_back(reference);

    // Three shapes of list: a filled group followed by a default one, a single catalog, and no
    // records at all.
    const std::vector<std::string> seeds = {
        ListDocument(std::vector{group, service::FileGroup{}}),
        ListDocument(std::vector{catalog}),
        ListDocument(std::vector<service::FileGroup>{}),
    };
    for (size_t i = 0; i < seeds.size(); ++i) {
        // The index names the file, so the three seeds become seed0.xml to seed2.xml, and a later
        // run overwrites them.
        std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(i) + ".xml",
                          std::ios::binary);
        out << seeds[i];
    }
    return 0;
}

// Fuzzes the reading of record documents: a group list and a catalog list or single catalog.
// What reads must write and read back the same, and reading a list takes memory in proportion
// to the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_meter.h"
#include "core/xml_reader.h"
#include "core/xml_writer.h"
#include "service/catalog_records.h"
#include "service/file_records.h"
#include "service/xml_documents.h"

namespace {

using namespace exhibra;

// What was read must write and read back to the same record.
template <typename Record>
void CheckRoundTrip(const Record& record) {
    core::XmlWriter writer(false);
    writer.WriteStartElement(Record::kTypeName);
    record.WriteXml(writer);
    writer.WriteEndElement();
    const Record again = service::DeserializeXml<Record>(writer.Finish());
    if (!(again == record))
        std::abort();
}

template <typename Record>
void ReadList(std::string_view data) {
    try {
        std::vector<Record> list;
        // The document, the parser's piece of it with its nodes, and the records: a few times
        // the document, plus the parser's own set-up.
        fuzzing::WithinProportion(data.size(), 8, 256 * 1024, [&] {
            list = service::DeserializeXmlList<Record>(std::string(data));
        });
        for (const Record& record : list)
            CheckRoundTrip(record);
    } catch (const core::XmlMalformedError&) {
        // The one failure a reader may raise.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadList<service::FileGroup>(text);
    ReadList<service::GroupCatalog>(text);
    try {
        CheckRoundTrip(service::DeserializeXml<service::GroupCatalog>(std::string(text)));
    } catch (const core::XmlMalformedError&) {
    }
    return 0;
}

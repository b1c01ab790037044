/*
 * Converts the offline record to XML bytes and back. Reading goes from the document to the
 * record's children, then through the two list readers to single items, which are appended to the
 * record's vectors. Failures are contained at both the child and the item level, so one unreadable
 * item costs only itself, while malformed XML ends the whole read.
 */
#include "app/data/offline_data.h"

#include <stdexcept>

#include "app/data/texts.h"
#include "core/log.h"

namespace exhibra::app::data {
namespace {

// Runs one branch of a reader loop; a failure that leaves the document readable is logged
// and reading goes on. A malformed document always escapes.
template <typename Body>
void Logged(std::string_view prefix, Body&& body) {
    try {
        body();
    } catch (const core::XmlMalformedError&) {
        // Stands ahead of the general handler so that a broken document ends the read instead of
        // being logged as one bad child.
        throw;
    } catch (const std::exception& error) {
        core::Log(std::string(prefix) + error.what());
    }
}

// Both list readers: items named `item_name` are read with `read_item`, any other element is
// read as text and dropped, and the loop ends at the container's end tag.
template <typename ReadItem>
void ReadList(core::XmlReader& reader, std::string_view container_name, std::string_view item_name,
              std::string_view prefix, ReadItem&& read_item) {
    service::ReadListChildren(reader, container_name,
                              [&](std::string_view name, core::XmlReader& r) {
                                  // Wrapped per item, so the items after a failed one are still
                                  // read.
                                  Logged(prefix, [&] {
                                      if (name == item_name)
                                          read_item(r);
                                      else
                                          r.ReadElementText();
                                  });
                                  return true;
                              });
}

}  // namespace

bool OfflineData::IsValid() const {
    return Timestamp.Ticks() != core::DateTime::MinValue().Ticks() &&
           Timestamp.Ticks() != core::DateTime::MaxValue().Ticks() && Groups && !Groups->empty();
}

// Nothing is cleared first: repeated lists add up, and of several readable timestamps the last one
// stays.
void OfflineData::ReadXml(core::XmlReader& reader) {
    service::ReadRecordElement(reader, [this](std::string_view name, core::XmlReader& r) {
        Logged(texts::ReadRecordFailedPrefix, [&] {
            if (name == texts::CatalogListElement) {
                ReadCatalogs(r);
            } else if (name == texts::TimestampElement) {
                const std::string text = r.ReadElementText();
                // When the text does not parse, the throw below is logged by the wrapper and
                // Timestamp keeps its earlier value; in a fresh record that is the minimum, which
                // IsValid rejects.
                const auto parsed = core::ParseGeneral(text, core::DateTimeKind::Local);
                if (!parsed)
                    throw std::invalid_argument(std::string(texts::NotADateTimeMessage) + text);
                Timestamp = *parsed;
            } else if (name == texts::GroupListElement) {
                ReadGroups(r);
            } else {
                // An unknown child still has to be consumed to bring the reader to the next one.
                r.ReadElementText();
            }
        });
        return true;
    });
}

void OfflineData::ReadCatalogs(core::XmlReader& reader) {
    ReadList(reader, texts::CatalogListElement, texts::CatalogItemElement,
             texts::ReadCatalogFailedPrefix, [this](core::XmlReader& r) {
                 service::GroupCatalog catalog;
                 catalog.ReadXml(r);
                 // Reached only when the whole item was read, so a half-filled catalog is never
                 // kept.
                 Catalogs.push_back(std::move(catalog));
             });
}

void OfflineData::ReadGroups(core::XmlReader& reader) {
    ReadList(reader, texts::GroupListElement, texts::GroupItemElement, texts::ReadGroupFailedPrefix,
             [this](core::XmlReader& r) {
                 service::FileGroup group;
                 group.ReadXml(r);
                 if (!Groups)
                     Groups.emplace();
                 Groups->push_back(std::move(group));
             });
}

void OfflineData::WriteXml(core::XmlWriter& writer) const {
    writer.WriteElementString(texts::TimestampElement, core::FormatGeneral(Timestamp));
    service::WriteListContainer(writer, texts::CatalogListElement, texts::CatalogItemElement,
                                Catalogs);
    // Absent groups write no list element. Reading that back gives an empty list, the member's
    // default, so the difference is lost; IsValid refuses both.
    if (Groups) {
        service::WriteListContainer(writer, texts::GroupListElement, texts::GroupItemElement,
                                    *Groups);
    }
}

std::string WriteRecordDocument(const OfflineData& record) {
    core::XmlWriter writer(/*declaration=*/true);
    writer.WriteStartElement(texts::DataRootElement);
    record.WriteXml(writer);
    writer.WriteEndElement();
    // The match starts at the question mark, so with "?>" at offsets 36 and 37 the erase takes the
    // line break at 38.
    std::string document = writer.Finish();
    // Not even the declaration is followed by a line break.
    if (const size_t end = document.find("?>\n"); end != std::string::npos)
        document.erase(end + 2, 1);
    return std::string(texts::Utf8ByteOrderMark) + document;
}

OfflineData ReadRecordDocument(std::string bytes) {
    auto reader = core::XmlReader::FromBuffer(std::move(bytes));
    OfflineData record;
    record.ReadXml(reader);
    // The record ends at its own end tag; reading on makes malformed content after it throw too.
    reader.ReadToEnd();
    return record;
}

}  // namespace exhibra::app::data

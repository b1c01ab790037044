/*
 * Turns catalogs and their group references into XML and back. Reading goes through
 * ReadRecordElement, which hands each child's name to a lambda that fills the matching field;
 * writing emits the fields in a fixed order. A catalog delegates its nested list to
 * ReadReferences, where each item reads itself before it joins the catalog.
 */
#include "service/catalog_records.h"

namespace exhibra::service {

void GroupReference::ReadXml(core::XmlReader& reader) {
    // The lambda returns true only after it has consumed the element; false reports a name this
    // record does not know, with the reader left untouched.
    ReadRecordElement(reader, [this](std::string_view name, core::XmlReader& r) {
        if (name == texts::kGroupKeyElement)
            GroupKey = ReadIntElement(r);
        else if (name == texts::kGroupSubKeyElement)
            GroupSubKey = ReadIntElement(r);
        else if (name == texts::kNameElement)
            Name = r.ReadElementText();
        else
            return false;
        return true;
    });
}

// Writes the fields alone, with no element around them. The in-memory flags and ExtraValue are
// left out yet count in operator==, so a reference with FirstFlag set does not equal its copy read
// back.
void GroupReference::WriteXml(core::XmlWriter& writer) const {
    WriteIntElement(writer, texts::kGroupKeyElement, GroupKey);
    WriteIntElement(writer, texts::kGroupSubKeyElement, GroupSubKey);
    writer.WriteElementString(texts::kNameElement, Name);
}

void GroupCatalog::ReadXml(core::XmlReader& reader) {
    ReadRecordElement(reader, [this](std::string_view name, core::XmlReader& r) {
        if (name == texts::kInfoTextElement)
            InfoText = r.ReadElementText();
        else if (name == texts::kIdElement)
            Id = ReadIntElement(r);
        else if (name == texts::kReferencesElement)
            ReadReferences(r);
        else if (name == texts::kNameElement)
            Name = r.ReadElementText();
        else if (name == texts::kExtraTextElement)
            ExtraText = r.ReadElementText();
        else if (name == texts::kNumberElement)
            Number = ReadIntElement(r);
        else
            return false;
        return true;
    });
}

// Items are appended, so reading into a catalog that already holds references keeps those in
// front.
void GroupCatalog::ReadReferences(core::XmlReader& reader) {
    ReadListContainer(reader, texts::kReferencesElement, texts::kReferenceElement,
                      [this](core::XmlReader& r) {
                          GroupReference item;
                          item.ReadXml(r);
                          // Checked per item, after the item is read: a catalog whose list is
                          // absent fails at its first reference.
                          if (!References)
                              throw core::XmlContentError("catalog has no reference list");
                          References->push_back(std::move(item));
                      });
}

void GroupCatalog::WriteXml(core::XmlWriter& writer) const {
    writer.WriteElementString(texts::kInfoTextElement, InfoText);
    WriteIntElement(writer, texts::kIdElement, Id);
    writer.WriteElementString(texts::kNameElement, Name);
    writer.WriteElementString(texts::kExtraTextElement, ExtraText);
    WriteIntElement(writer, texts::kNumberElement, Number);
    // An absent list writes no container at all, while an empty one still goes through
    // WriteListContainer.
    if (References)
        WriteListContainer(writer, texts::kReferencesElement, texts::kReferenceElement,
                           *References);
}

}  // namespace exhibra::service

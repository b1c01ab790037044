/*
 * Maps the record's three texts to and from child elements. Reading accepts them in any order,
 * while writing puts out Id, SecondValue, then FirstValue.
 */
#include "service/keyed_record.h"

#include "service/texts.h"

namespace exhibra::service {

void KeyedRecord::ReadXml(core::XmlReader& reader) {
    ReadRecordElement(reader, [this](std::string_view name, core::XmlReader& r) {
        if (name == texts::kIdElement)
            Id = r.ReadElementText();
        else if (name == texts::kSecondValueElement)
            SecondValue = r.ReadElementText();
        else if (name == texts::kFirstValueElement)
            FirstValue = r.ReadElementText();
        else
            return false;
        // A repeated element overwrites the earlier text; returning false makes ReadChildElements
        // read and drop the child.
        return true;
    });
}

void KeyedRecord::WriteXml(core::XmlWriter& writer) const {
    writer.WriteElementString(texts::kIdElement, Id);
    writer.WriteElementString(texts::kSecondValueElement, SecondValue);
    writer.WriteElementString(texts::kFirstValueElement, FirstValue);
}

}  // namespace exhibra::service

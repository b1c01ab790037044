/*
 * Converts between element text and int32_t. The element is consumed before its text is parsed, so
 * after a bad number ReadChildElements resumes behind it.
 */
#include "service/xml_record.h"

#include <string>

#include "core/numbers.h"

namespace exhibra::service {

int32_t ReadIntElement(core::XmlReader& reader) {
    const std::string text = reader.ReadElementText();
    const auto value = core::ParseInt32(text);
    if (!value)
        throw core::XmlContentError("not a decimal 32-bit integer: " + text);
    return *value;
}

void WriteIntElement(core::XmlWriter& writer, std::string_view name, int32_t value) {
    writer.WriteElementString(name, std::to_string(value));
}

}  // namespace exhibra::service

/*
 * Turns numbered messages into separator-joined text and back. Both wire forms are built by the
 * same joining helper, while Parse splits the text and lets the number of fields decide which form
 * it has. Nothing is escaped, so a separator inside a value shifts the fields after it.
 */
#include "peerlink/udp_message.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <vector>

#include "peerlink/texts.h"

namespace exhibra::peerlink {
namespace {

// Empty fields are kept: "a||b" gives "a", "" and "b", and empty text gives one empty field. The
// views point into the text and must not outlive it.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        auto end = text.find(texts::kFieldSeparator, start);
        if (end == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Strict decimal: an optional '-' and digits only, nothing around them.
std::optional<int32_t> ParseSequence(std::string_view text) {
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first foreign character, so "12x" would pass as 12 without
    // the check on end.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The tag and the fields, each after a separator.
std::string JoinFields(std::initializer_list<std::string_view> fields) {
    std::string text(texts::kMessageTag);
    for (std::string_view field : fields) {
        text += texts::kFieldSeparator;
        text += field;
    }
    return text;
}

}  // namespace

std::string UdpMessage::ToString() const {
    return JoinFields({Channel, Kind, Target, Sender, std::to_string(Sequence)});
}

std::string UdpMessage::ShortForm(std::string_view channel, std::string_view kind,
                                  std::string_view target) {
    return JoinFields({channel, kind, target});
}

std::optional<UdpMessage> UdpMessage::Parse(std::string_view text) {
    if (!text.starts_with(texts::kMessageTag))
        return std::nullopt;
    auto fields = SplitFields(text);
    if (fields.size() < 4)
        return std::nullopt;
    UdpMessage message;
    message.Channel = fields[1];
    message.Kind = fields[2];
    message.Target = fields[3];
    // Other counts from four up are accepted without these two: "EXHIBRA|c|k|t|s" leaves Sender
    // empty and Sequence 0, while "EXHIBRA|c|k|t|s|7" gives s and 7.
    if (fields.size() == 6) {
        auto sequence = ParseSequence(fields[5]);
        if (!sequence)
            return std::nullopt;
        message.Sequence = *sequence;
        message.Sender = fields[4];
    }
    return message;
}

}  // namespace exhibra::peerlink

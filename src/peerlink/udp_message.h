// One numbered message of the datagram protocol and its two wire forms.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "peerlink/end_point.h"

namespace exhibra::peerlink {

// Wire forms, fields separated by '|' with no quoting, UTF-8, no terminator:
//   full form:  tag|channel|kind|target|sender|sequence   (six fields, acknowledged)
//   short form: tag|channel|kind|target[|...]             (4, 5 or 7+ fields; sender empty,
//                                                          sequence 0, never acknowledged)
struct UdpMessage {
    using Clock = std::chrono::steady_clock;

    std::any Tag;  // the owner's; the messenger neither sets nor reads it
    int32_t Sequence = 0;
    bool IsOutgoing = false;
    Clock::time_point SentAt{};
    int32_t Attempts = 0;
    std::string Channel;
    std::string Sender;
    std::string Target;
    std::string Kind;
    std::function<void(const EndPoint&)> OnAck;  // not on the wire

    // The full six-field form.
    std::string ToString() const;
    // ToString in the datagram encoding (UTF-8, so the same bytes).
    std::string GetBytes() const { return ToString(); }
    // The four-field short form: the tag, then the three fields given.
    static std::string ShortForm(std::string_view channel, std::string_view kind,
                                 std::string_view target);

    // A received datagram's text in either form; nullopt when it is not one of ours (wrong tag,
    // fewer than four fields, or a six-field form whose sequence is not a decimal int32).
    static std::optional<UdpMessage> Parse(std::string_view text);
};

}  // namespace exhibra::peerlink

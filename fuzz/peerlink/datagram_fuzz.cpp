// Fuzzes the reading of datagrams: a message read writes a text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "peerlink/udp_message.h"

using exhibra::peerlink::UdpMessage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto message = UdpMessage::Parse(text);
    if (!message)
        return 0;
    // Fields holding the separator cannot travel; the text they came in had none.
    const auto again = UdpMessage::Parse(message->ToString());
    if (!again || again->Channel != message->Channel || again->Kind != message->Kind ||
        again->Target != message->Target || again->Sender != message->Sender ||
        again->Sequence != message->Sequence)
        std::abort();
    return 0;
}

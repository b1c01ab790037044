/*
 * Converts IPv4 end points between text, sockaddr_in and the EndPoint value. Address and port are
 * held in host byte order and swapped only at the sockaddr_in boundary and after inet_pton, so the
 * text functions can work with plain shifts.
 */
#include "peerlink/end_point.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <stdexcept>

#include "peerlink/texts.h"

namespace exhibra::peerlink {

std::optional<EndPoint> EndPoint::Parse(std::string_view address, int port) {
    if (port < 0 || port > 65535)
        return std::nullopt;
    in_addr parsed{};
    std::string text(address);
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return std::nullopt;
    return EndPoint{ntohl(parsed.s_addr), port};
}

EndPoint EndPoint::FromSockaddr(const sockaddr_in& address) {
    return EndPoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

sockaddr_in EndPoint::ToSockaddr() const {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(Address);
    // The cast needs Port within 0..65535, as Parse and FromSockaddr leave it.
    result.sin_port = htons(static_cast<uint16_t>(Port));
    return result;
}

std::string EndPoint::AddressText() const {
    return fmt::format("{}.{}.{}.{}", Address >> 24, (Address >> 16) & 0xff, (Address >> 8) & 0xff,
                       Address & 0xff);
}

std::string EndPoint::ToString() const {
    return fmt::format("{}:{}", AddressText(), Port);
}

EndPoint RequireEndPoint(std::string_view address, int port) {
    auto parsed = EndPoint::Parse(address, port);
    if (!parsed)
        throw std::invalid_argument(
            fmt::format(fmt::runtime(texts::kBadEndPointFormat), address, port));
    return *parsed;
}

}  // namespace exhibra::peerlink

// IPv4 end points (address and port) as the peer link passes them around.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace exhibra::peerlink {

struct EndPoint {
    uint32_t Address = 0;  // host byte order
    int Port = 0;

    // Dotted-quad address and a port; nullopt when either is not valid.
    static std::optional<EndPoint> Parse(std::string_view address, int port);
    static EndPoint FromSockaddr(const sockaddr_in& address);

    sockaddr_in ToSockaddr() const;
    std::string AddressText() const;
    std::string ToString() const;  // "a.b.c.d:port"

    friend bool operator==(const EndPoint&, const EndPoint&) = default;
};

// Like EndPoint::Parse, but a bad address is the caller's error: throws std::invalid_argument.
EndPoint RequireEndPoint(std::string_view address, int port);

}  // namespace exhibra::peerlink

// Test helper: this process's TCP connections to a port, by state.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace exhibra::service::testing {

inline constexpr int kEstablished = TCP_ESTABLISHED;
inline constexpr int kCloseWait = TCP_CLOSE_WAIT;  // the other side has closed, this one has not

// This process's connections to `port` in one of `states`, asked of each of its own sockets: a
// read of the kernel's connection table lists an entry twice, or not at all, when other
// processes open and close connections meanwhile.
inline int ConnectionsTo(int port, std::initializer_list<int> states) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        int peer_port = 0;
        if (peer.ss_family == AF_INET)
            peer_port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            peer_port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
        tcp_info info{};
        length = sizeof info;
        if (peer_port != port || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
            continue;
        if (std::find(states.begin(), states.end(), info.tcpi_state) != states.end())
            ++count;
    }
    return count;
}

}  // namespace exhibra::service::testing

// Test helper: this process's TCP connections to a port, by state, as the kernel lists them.
#pragma once

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

namespace exhibra::service::testing {

inline constexpr std::string_view kEstablished = "01";
inline constexpr std::string_view kCloseWait = "08";  // the other side has closed, this one has not

// This process's connections to `port` in one of `states`.
inline int ConnectionsTo(int port, std::initializer_list<std::string_view> states) {
    int count = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = remote.rfind(':');
            if (colon != std::string::npos &&
                std::stoi(remote.substr(colon + 1), nullptr, 16) == port &&
                std::find(states.begin(), states.end(), state) != states.end())
                ++count;
        }
    }
    return count;
}

}  // namespace exhibra::service::testing

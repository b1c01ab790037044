// A mirroring peer on loopback for the shell's scenario tests: acknowledges the discovery
// requests addressed to it, echoes command lines, and records every command it is sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peerlink/socket.h"
#include "peerlink/udp_messenger.h"

namespace exhibra::app::testing {

// A port P with UDP P, UDP P + 1 and TCP P free a moment ago.
int FreePeerPort();

class LoopbackPeer {
  public:
    // `name`: the id the application's sessions address (the device's address).
    LoopbackPeer(int port, std::string name);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // The command texts received so far, by datagram or line, in arrival order.
    std::vector<std::string> Commands();
    // Waits (in real time, at most 5 s) until `count` commands have come.
    std::vector<std::string> WaitForCommands(size_t count);
    // The command texts that came over line connections, in arrival order, once there are
    // `count` of them or `limit` has passed.
    std::vector<std::string> WaitForLineCommands(size_t count, std::chrono::milliseconds limit);
    // Discovery requests received so far (each counted once, however often it was resent).
    int Discoveries();
    // Line connections the application has opened and closed.
    int Connections();
    int ClosedConnections();
    bool WaitForClosedConnections(int count);
    // While set, lines are recorded but never echoed.
    void SetSilent(bool silent);
    // Each echo waits this long first (a slow peer, still within the link's echo time-out).
    void SetEchoDelay(std::chrono::milliseconds delay);

  private:
    void Record(const std::string& text, bool over_line);
    void Serve();
    void ServeClient(int fd);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> commands_;
    std::vector<std::string> line_commands_;
    std::set<std::string> discoveries_;  // their sequence numbers
    int connections_ = 0;
    int closed_ = 0;
    bool silent_ = false;
    std::chrono::milliseconds echo_delay_{0};
    peerlink::Fd listener_;
    peerlink::WakeFlag stop_;
    peerlink::UdpMessenger messenger_;
    std::thread thread_;  // last: it uses everything above
};

}  // namespace exhibra::app::testing

// Loopback helpers for the peer-link tests: free ports, a datagram probe, a status recorder and
// a scripted line server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peerlink/end_point.h"
#include "peerlink/socket.h"
#include "peerlink/tcp_line_server.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink::testing {

using namespace std::chrono_literals;

inline constexpr std::string_view kLoopback = "127.0.0.1";
inline constexpr std::chrono::milliseconds kWait = 5s;  // bound of every awaited event

EndPoint Loopback(int port);

inline constexpr std::string_view kTag = texts::kMessageTag;
inline constexpr std::string_view kAck = texts::kAckKind;
inline constexpr std::string_view kDiscover = texts::kDiscoverKind;

// A fixed text as a string, to compare with what was recorded.
inline std::string S(std::string_view text) {
    return std::string(text);
}

// A datagram's text: the fields joined with the field separator.
std::string Datagram(std::initializer_list<std::string_view> fields);

// A port P such that UDP P, UDP P + 1 and TCP P were free a moment ago.
int FreeSessionPort();

// Polls a condition that no event announces (a state change that follows its status report,
// a server thread entering its accept loop), for at most kWait.
template <typename Predicate>
bool Eventually(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A UDP socket bound to 127.0.0.1:port that collects what arrives.
class UdpProbe {
  public:
    explicit UdpProbe(int port);
    // The next datagram, waiting at most `timeout`.
    std::optional<std::string> Next(std::chrono::milliseconds timeout = kWait);
    // Every datagram already queued, without waiting.
    std::vector<std::string> Drain();
    void SendTo(const std::string& text, int port);
    int Port() const { return port_; }

  private:
    int port_;
    Fd socket_;
    WakeFlag never_;
};

// Records status texts with the time they came, and waits for them.
class StatusRecorder {
  public:
    std::function<void(const std::string&)> Callback();
    // Waits until `count` statuses have come; false on time-out.
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout = kWait);
    std::vector<std::string> Statuses() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> statuses_;
};

// The library's line server serving on a thread of its own from construction (once it
// listens) to destruction.
class ServingLineServer {
  public:
    explicit ServingLineServer(int port, TcpLineServer::MessageCallback on_message = nullptr);
    ~ServingLineServer();
    TcpLineServer& Server() { return server_; }

  private:
    TcpLineServer server_;
    std::thread thread_;
};

// A line server on 127.0.0.1:port whose answer to each line is scripted per connection:
// the reply function gets the connection number (from 0) and the line, and returns the reply,
// or nullopt to close the connection. Records every line per connection.
class ScriptedLineServer {
  public:
    using Reply = std::function<std::optional<std::string>(int connection, const std::string&)>;
    ScriptedLineServer(int port, Reply reply);
    ~ScriptedLineServer();
    // Lines of `connection` once it has at least `count`, waiting at most kWait.
    std::vector<std::string> WaitForLines(int connection, size_t count);

  private:
    void Serve();
    void ServeClient(int fd, int connection);

    Reply reply_;
    Fd listener_;
    WakeFlag stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::string>> lines_;
    std::thread thread_;
};

// A line server on 127.0.0.1:port that holds every echo until it goes, so that a flush waits.
class SilentPeer {
  public:
    explicit SilentPeer(int port)
        : released_(release_.get_future().share()),
          server_(port, [this](int, const std::string& line) -> std::optional<std::string> {
              released_.wait_for(kWait);
              return line;
          }) {}
    ~SilentPeer() { release_.set_value(); }
    ScriptedLineServer& Server() { return server_; }

  private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    ScriptedLineServer server_;
};

}  // namespace exhibra::peerlink::testing

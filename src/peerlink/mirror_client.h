// The mirroring facade: the application's one entry to the peer link.
//
// Creating it starts a session that discovers the peer and links to it; three commands reach
// the peer; Stop ends it.
//
// How the application uses it:
//
//     MirrorOptions options;
//     options.Timeout = std::chrono::seconds(1);       // 10 discovery sends per discovery
//     options.Interval = std::chrono::milliseconds(100);
//     options.Retries = 1;
//     options.StatusCallback = [](const std::string& status) { /* post an alert to main */ };
//     MirrorClient client(kFixedId, device_address, texts::kDefaultSessionPort, options);
//     client.SendStartCommand();       // at once; then SendPeriodicCommand() every 3 s
//     ...
//     client.SendStopCommand();
//     client.Stop();
//
// The peer is the node whose messenger id equals `name` (the application passes the device's
// own address). Ports: discovery and command datagrams go to `broadcast_address`:port,
// acknowledgements come back on port + 1, the line link goes to the peer's address at port.
//
// Status texts (texts.h): kPeerFoundEvent, kConnectedEvent, kDiscoveryTimeoutEvent,
// kLinkFailedEvent and kNotConnectedStatus. The callback runs on the thread that raised the
// status (a messenger loop or the thread of a failing command); it must only post its work.
//
// Time-outs: a connection attempt waits at most options.Timeout; a command's own exchange
// (waiting for the link's lock included) at most kDefaultEchoTimeout (3 s). When that exchange
// fails and no transition runs on another thread, the command reconnects on its caller's thread:
// one more connection attempt and one more flush. So a command blocks its caller at most
// 2 x kDefaultEchoTimeout + options.Timeout (7 s with the application's options); Stop from
// another thread ends any of these waits at once.
//
// Threads: construct, command and stop from one thread at a time (the application's serial
// worker). Stop may also be called from inside the status callback, and from another thread to
// end a wait of the worker.
//
// A facade made with kOpenLater opens nothing until Open: the application makes it where it
// switches mirroring on and opens it on its worker, after the facade before it has stopped, so
// that the two never hold the acknowledgement port at once.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "peerlink/end_point.h"
#include "peerlink/mirror_options.h"
#include "peerlink/mirror_session.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink {

struct OpenLater {};
inline constexpr OpenLater kOpenLater{};

class MirrorClient {
  public:
    // Starts the session: the first discovery datagram is sent before this returns.
    // Throws std::invalid_argument for a bad broadcast address, a port outside 1..65534 or a
    // non-positive interval.
    MirrorClient(std::string id, std::string name, int port, MirrorOptions options,
                 std::string_view broadcast_address = texts::kDefaultBroadcastAddress);
    // Checks the broadcast address and port, and opens nothing yet.
    MirrorClient(std::string id, std::string name, int port, MirrorOptions options,
                 std::string_view broadcast_address, OpenLater);
    ~MirrorClient();  // Stop

    // Starts the session of a facade made with kOpenLater (the first discovery datagram is sent
    // before it returns); nothing after Stop or a first Open. Throws what the session's
    // constructor throws.
    void Open();
    // Waits, at most `limit`, until the session has linked the peer or given up, or is stopped;
    // returns at once when none runs. True when it is linked.
    bool WaitUntilSettled(std::chrono::milliseconds limit);
    // Whether the running session listens for the peer's acknowledgements (false when its port
    // could not be bound: it then reported kCannotListenStatus).
    bool IsListening() const;
    MirrorClient(const MirrorClient&) = delete;
    MirrorClient& operator=(const MirrorClient&) = delete;

    // Each sends its command line: over the link while connected (may block up to the echo
    // time-out), else as one datagram. Nothing after Stop.
    void SendStartCommand();
    void SendPeriodicCommand();
    void SendStopCommand();
    // One datagram "<tag>|id|text|safe name" to the broadcast end point, also after Stop.
    // Throws std::system_error when it cannot be sent.
    void Broadcast(std::string_view text);
    // Ends the session; no status is reported once it returns. A second Stop does nothing.
    void Stop();

    const std::string& Id() const { return id_; }
    const std::string& SafeName() const { return safe_name_; }
    const EndPoint& BroadcastEndPoint() const { return broadcast_end_point_; }
    // The running session, none after Stop.
    std::shared_ptr<MirrorSession> Session() const;

  private:
    const std::string id_;
    const std::string name_;
    const std::string safe_name_;
    const int port_;
    const MirrorOptions options_;
    const std::string broadcast_address_;
    const EndPoint broadcast_end_point_;
    mutable std::mutex mutex_;
    std::shared_ptr<MirrorSession> session_;
    bool opened_ = false;
    bool stopped_ = false;  // a session that Open makes after this is stopped at once
};

}  // namespace exhibra::peerlink

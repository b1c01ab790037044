// Numbered request and acknowledge messages over UDP broadcast, with resend and give-up.
//
// Requests are broadcast and resent until acknowledged or given up; received datagrams are
// filtered by addressee and acknowledged.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "peerlink/end_point.h"
#include "peerlink/socket.h"
#include "peerlink/texts.h"
#include "peerlink/udp_listener.h"
#include "peerlink/udp_message.h"

namespace exhibra::peerlink {

// Threads: the listener's receive loop runs OnDatagram, the acknowledgement it sends, each
// message's OnAck and OnMessage; the resend loop runs the scans and OnTimeout; Send runs on
// its caller. A callback holds up the loop it runs on.
class UdpMessenger {
  public:
    using MessageCallback = std::function<void(const std::string& text, const EndPoint& from)>;
    using TimeoutCallback = std::function<void()>;
    using AckCallback = std::function<void(const EndPoint& from)>;

    // Requests go to `broadcast_address` at sendPort (tests pass loopback); acknowledgements
    // go to the requester's address at sendPort. Nothing receives before Start.
    UdpMessenger(int listen_port, int send_port, std::string id, std::string name,
                 std::string_view broadcast_address = texts::kDefaultBroadcastAddress,
                 uint32_t bind_address = INADDR_ANY);
    ~UdpMessenger();  // Stop
    UdpMessenger(const UdpMessenger&) = delete;
    UdpMessenger& operator=(const UdpMessenger&) = delete;

    void Start();
    // Ends both loops and closes both sockets. Waits for the loops, except for the one it is
    // called on; no callback starts after it returns. Messages still pending are dropped.
    void Stop();

    // Sends one request; needs_ack keeps it pending until acknowledged or given up. A failure
    // of this first send reaches the caller (the message stays pending and is resent).
    void Send(const std::string& channel, const std::string& target, const std::string& kind,
              bool needs_ack, AckCallback on_ack);

    std::chrono::milliseconds Interval() const { return std::chrono::milliseconds(interval_ms_); }
    void SetInterval(std::chrono::milliseconds interval) { interval_ms_ = interval.count(); }
    int32_t MaxAttempts() const { return max_attempts_; }
    void SetMaxAttempts(int32_t attempts) { max_attempts_ = attempts; }
    bool IsRunning() const { return is_running_; }
    void SetIsRunning(bool running) { is_running_ = running; }
    void SetOnMessage(MessageCallback callback);
    void SetOnTimeout(TimeoutCallback callback);

    const std::string& Id() const { return id_; }
    const std::string& Name() const { return name_; }
    int ListenPort() const { return listen_port_; }
    int SendPort() const { return send_port_; }
    int32_t LastSequence() const { return last_sequence_; }
    size_t PendingCount() const;
    // True on the receive or the resend loop (a callback that stops its own owner).
    bool OnOwnThread() const;
    // Whether the listening port was bound by Start (and is not closed by Stop yet).
    bool IsListening() { return listener_.IsListening(); }

    // Steps of the loops, public so that their parts can be driven one at a time.
    void OnDatagram(std::string_view bytes, const EndPoint& from);
    bool IsForMe(const UdpMessage& message) const;
    void SendAck(const UdpMessage& message, const EndPoint& from);
    void OnAck(int32_t sequence, const EndPoint& from);
    void ResendPending();
    void Resend(UdpMessage& message);

  private:
    void ResendLoop();
    void SendBytes(std::string_view bytes, const EndPoint& to);

    const int listen_port_;
    const int send_port_;
    const std::string id_;
    const std::string name_;
    const EndPoint broadcast_;

    std::mutex send_mutex_;  // guards the socket's lifetime against Stop, not the sends' order
    Fd send_client_;
    UdpListener listener_;

    mutable std::mutex pending_mutex_;
    std::map<int32_t, std::shared_ptr<UdpMessage>> pending_;

    mutable std::mutex callback_mutex_;
    MessageCallback on_message_;
    TimeoutCallback on_timeout_ = [] {};

    std::atomic<int64_t> interval_ms_{250};
    std::atomic<int32_t> max_attempts_{40};
    std::atomic<bool> is_running_{false};
    std::atomic<int32_t> last_sequence_{0};

    std::mutex resend_mutex_;  // with resend_wake_: lets Stop cut the resend sleep short
    std::condition_variable resend_wake_;
    std::thread resend_loop_;
    std::atomic<std::thread::id> resend_id_{};
};

}  // namespace exhibra::peerlink

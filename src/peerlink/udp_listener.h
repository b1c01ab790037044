// The receiving half of the messenger: a UDP port and a loop that hands datagrams to a callback.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "peerlink/end_point.h"
#include "peerlink/socket.h"

namespace exhibra::peerlink {

class UdpListener {
  public:
    using ReceivedCallback = std::function<void(std::string_view bytes, const EndPoint& from)>;

    // Binds to the any-address unless `bind_address` names one (tests and the peer tool).
    explicit UdpListener(int port, uint32_t bind_address = INADDR_ANY);
    ~UdpListener();  // Stop, then waits for the loop (unless called on it)
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    // Opens the socket and starts the loop; returns at once. A socket that cannot be opened or
    // bound (a port in use) is logged and the listener receives nothing; false then.
    bool Start();
    // Ends the loop, closes the socket and waits for the loop thread unless called on it; once it
    // returns the callback is not called again. Ignores failures.
    void Stop();

    // Set before Start; the loop reads it without a lock.
    void SetOnReceived(ReceivedCallback callback) { on_received_ = std::move(callback); }
    int Port() const { return port_; }
    bool OnLoopThread() const;
    // Whether the last Start bound its port and Stop has not closed it since.
    bool IsListening();

  private:
    void ReceiveLoop();

    const int port_;
    const uint32_t bind_address_;
    // Made once, never reset: a stopped listener stays stopped.
    WakeFlag cancellation_;
    ReceivedCallback on_received_;
    std::mutex mutex_;  // socket and thread handle
    Fd client_;
    std::thread loop_;
    std::atomic<std::thread::id> loop_id_{};
};

}  // namespace exhibra::peerlink

// The four states of the mirroring session: discovering, connecting, connected and idle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "peerlink/end_point.h"
#include "peerlink/state_machine.h"
#include "peerlink/tcp_link.h"
#include "peerlink/udp_messenger.h"

namespace exhibra::peerlink {

// Owns the discovery messenger, which listens on port + 1 and sends to port; it runs from the
// constructor until Stop, whatever the current state.
class DiscoveringState : public State {
  public:
    DiscoveringState(std::string id, std::string name, int port, std::chrono::milliseconds timeout,
                     std::chrono::milliseconds interval,
                     std::string_view broadcast_address = texts::kDefaultBroadcastAddress);

    void Exit() override;
    // Sends a new discovery request addressed to Name, answered by OnPeer or OnTimeout.
    void Enter() override;
    void Stop();  // stops the messenger; see UdpMessenger::Stop for the threads it waits for

    void OnPeer(const EndPoint& peer);
    void OnTimeout();

    std::optional<EndPoint> Peer() const;
    void SetPeer(std::optional<EndPoint> peer);
    UdpMessenger* Messenger() const { return messenger_.get(); }
    bool IsListening() const { return messenger_ && messenger_->IsListening(); }
    const std::string& Id() const { return id_; }
    const std::string& Name() const { return name_; }

  private:
    const std::string id_;
    const std::string name_;
    std::unique_ptr<UdpMessenger> messenger_;
    mutable std::mutex peer_mutex_;
    std::optional<EndPoint> peer_;
};

class ConnectingState : public State {
  public:
    explicit ConnectingState(std::shared_ptr<TcpLink> link);

    void Exit() override;
    // One connection attempt, unless more than MaxRetries entries came since the last
    // connection that could flush on entry.
    void Enter() override;

    int32_t MaxRetries() const { return max_retries_; }
    void SetMaxRetries(int32_t retries) { max_retries_ = retries; }
    int32_t AttemptCount() const { return attempt_count_; }
    // A connection only counts as made once its flush on entry went through: a peer that
    // accepts and then fails every exchange must still use up the retries.
    void ResetAttempts() { attempt_count_ = 0; }

  private:
    std::shared_ptr<TcpLink> link_;
    std::atomic<int32_t> max_retries_{3};
    std::atomic<int32_t> attempt_count_{0};
};

class ConnectedState : public State {
  public:
    ConnectedState(std::shared_ptr<TcpLink> link, ConnectingState& connecting)
        : link_(std::move(link)), connecting_(connecting) {}

    void Exit() override;
    // Flushes what earlier failed flushes left queued; a flush that goes through resets the
    // connecting state's attempt count.
    void Enter() override;

  private:
    std::shared_ptr<TcpLink> link_;
    ConnectingState& connecting_;
};

class IdleState : public State {
  public:
    void Exit() override;
    void Enter() override;
};

}  // namespace exhibra::peerlink

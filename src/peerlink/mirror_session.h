// The mirroring session: finds the peer, links to it over TCP and sends it command lines.
//
// A state machine: the states raise events, which HandleEvent maps to a status report and the
// next state.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "peerlink/end_point.h"
#include "peerlink/mirror_options.h"
#include "peerlink/session_lock.h"
#include "peerlink/state_machine.h"
#include "peerlink/states.h"
#include "peerlink/tcp_link.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink {

// Threads: the constructing thread (first discovery request), the messenger's receive loop
// (acknowledgement, connection attempt, flush on entry), its resend loop (discovery give-up),
// command callers, and the thread that calls Stop. Transitions run one at a time under one
// recursive lock; SendCommand reads the current state without it.
class MirrorSession : public StateMachine {
  public:
    // Enters discovery before it returns: the first request goes out on this thread. When the
    // acknowledgement port cannot be bound, reports kCannotListenStatus and goes idle instead,
    // since no acknowledgement could reach it.
    // Throws std::invalid_argument for a bad broadcast address, a port outside 1..65534 or a
    // non-positive interval.
    MirrorSession(std::string id, std::string name, int port, const MirrorOptions& options,
                  std::string_view broadcast_address = texts::kDefaultBroadcastAddress);
    ~MirrorSession() override;  // Stop

    void HandleEvent(std::string_view event_text) override;
    void ChangeState(State& next) override;

    void SendStartCommand() { SendCommand(texts::kStartCommandText); }
    void SendPeriodicCommand() { SendCommand(texts::kPeriodicCommandText); }
    void SendStopCommand() { SendCommand(texts::kStopCommandText); }
    // Connected: queued on the link and flushed (a failed flush goes back to connecting, the
    // line stays queued). Otherwise: one datagram, not queued.
    void SendCommand(std::string_view command);
    // One datagram with `text` to the broadcast address at Port; failures are ignored.
    void BroadcastText(std::string_view text);
    // Marks the session stopped, makes a blocked connect or flush fail, stops the messenger
    // and waits for a transition running on another thread. No status is reported after it
    // returns. Called on one of the messenger's loops (from a status callback) it cannot wait
    // for that loop: the loop ends when the callback returns; see OnOwnThread.
    void Stop();

    // Waits until the session has linked the peer or given up (connected or idle) or is
    // stopped, at most `limit`. True when it is connected then.
    bool WaitUntilSettled(std::chrono::milliseconds limit);
    // Whether the discovery messenger listens for acknowledgements.
    bool IsListening() const { return discovering_->IsListening(); }

    std::string CommandLine(std::string_view command) const;
    bool IsStopped() const { return stopped_; }
    // True on a loop thread of the session's messenger.
    bool OnOwnThread() const;

    const std::string& Id() const { return id_; }
    const std::string& Name() const { return name_; }
    int Port() const { return port_; }
    DiscoveringState& Discovering() { return *discovering_; }
    ConnectingState& Connecting() { return *connecting_; }
    ConnectedState& Connected() { return *connected_; }
    IdleState& Idle() { return *idle_; }
    TcpLink& Link() { return *link_; }

  private:
    void Report(std::string_view status);
    void WakeWaiters();

    const std::string id_;
    const std::string name_;
    const int port_;
    const EndPoint broadcast_;
    const std::function<void(const std::string&)> status_callback_;
    std::atomic<bool> stopped_{false};
    std::mutex settle_mutex_;  // with settled_: wakes WaitUntilSettled on every state change
    std::condition_variable settled_;
    SessionLock lock_;
    std::shared_ptr<TcpLink> link_;
    std::unique_ptr<ConnectingState> connecting_;
    std::unique_ptr<ConnectedState> connected_;  // refers to connecting_
    std::unique_ptr<IdleState> idle_;
    // Last, so destroyed first: its messenger's loops end before the states they reach go.
    std::unique_ptr<DiscoveringState> discovering_;
};

}  // namespace exhibra::peerlink

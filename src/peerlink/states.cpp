/*
 * Does the work of each session state on entry and reports the outcome as an event. Discovery
 * sends a request and returns; the messenger later calls OnPeer or OnTimeout. Connecting and
 * connected block in the link and raise their event from inside Enter, so the following state's
 * Enter runs nested in theirs. The failure count lives in the connecting state and is cleared by
 * the connected one.
 */
#include "peerlink/states.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

#include "core/log.h"
#include "peerlink/link_exception.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink {

DiscoveringState::DiscoveringState(std::string id, std::string name, int port,
                                   std::chrono::milliseconds timeout,
                                   std::chrono::milliseconds interval,
                                   std::string_view broadcast_address)
    : id_(std::move(id)), name_(std::move(name)) {
    // Checked before the division below, which a zero interval would break.
    if (interval.count() <= 0)
        throw std::invalid_argument(std::string(texts::kBadIntervalMessage));
    messenger_ = std::make_unique<UdpMessenger>(port + 1, port, id_, name_, broadcast_address);
    messenger_->SetInterval(interval);
    // Whole intervals only: 2500 ms at 1000 ms gives 2 attempts.
    messenger_->SetMaxAttempts(static_cast<int32_t>(timeout / interval));
    messenger_->Start();
    messenger_->SetOnTimeout([this] { OnTimeout(); });
}

void DiscoveringState::Exit() {
    core::Log(texts::kDiscoveringExitLog);
}

void DiscoveringState::Enter() {
    core::Log(texts::kDiscoveringEnterLog);
    try {
        messenger_->Send(id_, name_, std::string(texts::kDiscoverKind), true,
                         [this](const EndPoint& peer) { OnPeer(peer); });
    } catch (const std::system_error& error) {
        // The request is pending all the same: the resend loop tries again and gives up in
        // time, so the session still ends in a reported state.
        core::Log(fmt::format(fmt::runtime(texts::kSendFailedLogFormat), error.what()));
    }
}

void DiscoveringState::Stop() {
    messenger_->Stop();
}

void DiscoveringState::OnPeer(const EndPoint& peer) {
    // Stored before the event is raised, so whatever the event starts can already read the peer.
    SetPeer(peer);
    core::Log(fmt::format(fmt::runtime(texts::kPeerLogFormat), peer.AddressText()));
    Transition(texts::kPeerFoundEvent);
}

void DiscoveringState::OnTimeout() {
    Transition(texts::kDiscoveryTimeoutEvent);
}

std::optional<EndPoint> DiscoveringState::Peer() const {
    // The peer is written on a messenger thread and read on others, hence the lock and the
    // returned copy.
    std::lock_guard lock(peer_mutex_);
    return peer_;
}

void DiscoveringState::SetPeer(std::optional<EndPoint> peer) {
    std::lock_guard lock(peer_mutex_);
    peer_ = peer;
}

ConnectingState::ConnectingState(std::shared_ptr<TcpLink> link) : link_(std::move(link)) {
    // One try per Connect call, so that Enter alone counts the retries.
    link_->SetMaxAttempts(1);
}

void ConnectingState::Exit() {
    core::Log(texts::kConnectingExitLog);
}

void ConnectingState::Enter() {
    // Counts this entry first: with the default of 3, entries 1 to 3 try to connect and the 4th
    // raises the exhausted event.
    if (++attempt_count_ > max_retries_) {
        Transition(texts::kRetriesExhaustedEvent);
        return;
    }
    core::Log(texts::kConnectingEnterLog);
    try {
        link_->Connect();
        Transition(texts::kConnectedEvent);
    } catch (const std::exception&) {
        Transition(texts::kConnectFailedEvent);
    }
}

void ConnectedState::Exit() {
    core::Log(texts::kConnectedExitLog);
}

void ConnectedState::Enter() {
    core::Log(texts::kConnectedEnterLog);
    try {
        link_->Flush();
    } catch (const LinkException&) {
        // The next state may already be current when this returns, so nothing more may be done
        // here for the connected state.
        Transition(texts::kLinkFailedEvent);
        return;
    }
    // An empty queue counts as a flush that went through and also clears the count.
    connecting_.ResetAttempts();
    core::Log(texts::kConnectedFlushedLog);
}

void IdleState::Exit() {
    core::Log(texts::kIdleExitLog);
}

void IdleState::Enter() {
    core::Log(texts::kIdleEnterLog);
}

}  // namespace exhibra::peerlink

#include "peerlink/mirror_session.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

#include "core/log.h"
#include "peerlink/socket.h"
#include "peerlink/udp_message.h"

namespace exhibra::peerlink {

MirrorSession::MirrorSession(std::string id, std::string name, int port,
                             const MirrorOptions& options, std::string_view broadcast_address)
    : id_(std::move(id)),
      name_(std::move(name)),
      port_(port),
      broadcast_(RequireEndPoint(broadcast_address, port)),
      status_callback_(options.StatusCallback),
      link_(std::make_shared<TcpLink>()) {
    // The acknowledgements come back on port + 1, which must be a port too.
    if (port_ <= 0 || port_ >= 65535)
        throw std::invalid_argument(fmt::format(fmt::runtime(texts::kBadSessionPortFormat), port_));
    link_->SetConnectTimeout(options.Timeout);
    discovering_ = std::make_unique<DiscoveringState>(id_, name_, port_, options.Timeout,
                                                      options.Interval, broadcast_address);
    connecting_ = std::make_unique<ConnectingState>(link_);
    connecting_->SetMaxRetries(options.Retries);
    connected_ = std::make_unique<ConnectedState>(link_, *connecting_);
    idle_ = std::make_unique<IdleState>();
    if (!discovering_->IsListening()) {
        Report(texts::kCannotListenStatus);
        ChangeState(*idle_);
        return;
    }
    ChangeState(*discovering_);
}

MirrorSession::~MirrorSession() {
    Stop();
    // Stop waited for the loops unless it ran on one of them; then the owner destroys us
    // elsewhere (MirrorClient hands the session to a thread of its own), and this waits too.
    if (!OnOwnThread())
        discovering_->Stop();
}

void MirrorSession::Report(std::string_view status) {
    if (status_callback_)
        status_callback_(std::string(status));
}

void MirrorSession::HandleEvent(std::string_view event_text) {
    SessionLockGuard guard(lock_);
    if (!guard || stopped_)
        return;
    core::Log(std::string(texts::kEventLogPrefix) + std::string(event_text));
    if (event_text == texts::kPeerFoundEvent) {
        Report(texts::kPeerFoundEvent);
        auto peer = discovering_->Peer();
        link_->SetRemoteEndPoint(peer ? std::optional(EndPoint{peer->Address, port_})
                                      : std::nullopt);
        ChangeState(*connecting_);
    } else if (event_text == texts::kDiscoveryTimeoutEvent) {
        Report(texts::kDiscoveryTimeoutEvent);
        ChangeState(*idle_);
    } else if (event_text == texts::kConnectedEvent) {
        Report(texts::kConnectedEvent);
        ChangeState(*connected_);
    } else if (event_text == texts::kConnectFailedEvent) {
        Report(texts::kNotConnectedStatus);
        ChangeState(*discovering_);
    } else if (event_text == texts::kLinkFailedEvent) {
        Report(texts::kLinkFailedEvent);
        ChangeState(*discovering_);
    } else if (event_text == texts::kRetriesExhaustedEvent) {
        Report(texts::kNotConnectedStatus);
        ChangeState(*idle_);
    }
}

void MirrorSession::ChangeState(State& next) {
    SessionLockGuard guard(lock_);
    if (!guard || stopped_)
        return;
    StateMachine::ChangeState(next);
    WakeWaiters();
}

void MirrorSession::WakeWaiters() {
    { std::lock_guard lock(settle_mutex_); }
    settled_.notify_all();
}

bool MirrorSession::WaitUntilSettled(std::chrono::milliseconds limit) {
    std::unique_lock lock(settle_mutex_);
    settled_.wait_for(lock, limit, [this] {
        const State* state = CurrentState();
        return stopped_ || state == connected_.get() || state == idle_.get();
    });
    return !stopped_ && CurrentState() == connected_.get();
}

std::string MirrorSession::CommandLine(std::string_view command) const {
    return UdpMessage::ShortForm(id_, command, name_);
}

void MirrorSession::SendCommand(std::string_view command) {
    if (stopped_)
        return;
    auto line = CommandLine(command);
    if (CurrentState() == connected_.get()) {
        link_->Enqueue(line);
        try {
            link_->Flush();
        } catch (const std::exception&) {
            // A transition running on another thread (a reconnection, or a flush on entry that
            // carries this line) decides the next state; waiting for it would hold the caller
            // up to a connect and an echo time-out more.
            SessionLockGuard guard(lock_, std::try_to_lock);
            if (guard && !stopped_)
                StateMachine::ChangeState(*connecting_);
        }
        return;
    }
    BroadcastText(line);
}

void MirrorSession::BroadcastText(std::string_view text) {
    try {
        Fd socket = OpenUdpSocket();
        EnableBroadcast(socket.Get());
        SendDatagram(socket.Get(), text, broadcast_);
    } catch (const std::exception&) {
        // A command that cannot go out now is dropped; the next one tries again.
    }
}

bool MirrorSession::OnOwnThread() const {
    auto* messenger = discovering_ ? discovering_->Messenger() : nullptr;
    return messenger && messenger->OnOwnThread();
}

void MirrorSession::Stop() {
    if (stopped_.exchange(true))
        return;
    lock_.Shutdown();
    WakeWaiters();
    link_->Close();
    discovering_->Stop();
    lock_.WaitUntilFree();
}

}  // namespace exhibra::peerlink

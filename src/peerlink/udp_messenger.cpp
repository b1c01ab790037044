/*
 * Sends numbered requests by broadcast, repeats them until an acknowledgement or the attempt
 * limit, and answers requests that arrive. Send records a request in the pending map; the receive
 * loop removes it when its acknowledgement comes, and the resend loop scans the same map for
 * overdue ones. Whichever loop erases the entry reports the outcome. Stop tells both loops to end
 * before it closes the sending socket, since both send through it.
 */
#include "peerlink/udp_messenger.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include "core/log.h"

namespace exhibra::peerlink {

UdpMessenger::UdpMessenger(int listen_port, int send_port, std::string id, std::string name,
                           std::string_view broadcast_address, uint32_t bind_address)
    : listen_port_(listen_port),
      send_port_(send_port),
      id_(std::move(id)),
      name_(std::move(name)),
      broadcast_(RequireEndPoint(broadcast_address, send_port)),
      send_client_(OpenUdpSocket()),
      listener_(listen_port, bind_address) {
    EnableBroadcast(send_client_.Get());
    listener_.SetOnReceived(
        [this](std::string_view bytes, const EndPoint& from) { OnDatagram(bytes, from); });
}

UdpMessenger::~UdpMessenger() {
    Stop();
    if (resend_loop_.joinable())
        resend_loop_.detach();  // destroyed on its own resend thread
}

void UdpMessenger::Start() {
    core::Log(std::string(texts::kMessengerStartLog) + id_);
    // Set before the thread exists, as ResendLoop ends at once when it reads false.
    is_running_ = true;
    listener_.Start();
    // Held until the id is known, so that the loop can always tell its own thread.
    std::lock_guard lock(resend_mutex_);
    resend_loop_ = std::thread([this] { ResendLoop(); });
    resend_id_ = resend_loop_.get_id();
}

void UdpMessenger::Stop() {
    if (is_running_.exchange(false))
        core::Log(std::string(texts::kMessengerStopLog) + id_);
    { std::lock_guard lock(resend_mutex_); }
    // The empty lock above pairs with the wait in ResendLoop: the loop has either yet to check the
    // cleared flag or is already asleep. Without it the notification could fall between check and
    // sleep, and the join would last up to one more Interval.
    resend_wake_.notify_all();
    listener_.Stop();
    if (resend_loop_.joinable() && resend_id_.load() != std::this_thread::get_id()) {
        resend_loop_.join();
        resend_id_ = std::thread::id();  // a later thread may be given the same id
    }
    // Waits for a send in progress; later ones find no socket and throw.
    std::lock_guard lock(send_mutex_);
    send_client_.Reset();
}

bool UdpMessenger::OnOwnThread() const {
    return listener_.OnLoopThread() || resend_id_.load() == std::this_thread::get_id();
}

void UdpMessenger::SetOnMessage(MessageCallback callback) {
    std::lock_guard lock(callback_mutex_);
    on_message_ = std::move(callback);
}

void UdpMessenger::SetOnTimeout(TimeoutCallback callback) {
    std::lock_guard lock(callback_mutex_);
    on_timeout_ = std::move(callback);
}

size_t UdpMessenger::PendingCount() const {
    std::lock_guard lock(pending_mutex_);
    return pending_.size();
}

void UdpMessenger::SendBytes(std::string_view bytes, const EndPoint& to) {
    std::lock_guard lock(send_mutex_);
    if (!send_client_.Valid())
        throw std::system_error(EBADF, std::generic_category(),
                                std::string(texts::kMessengerStoppedMessage));
    SendDatagram(send_client_.Get(), bytes, to);
}

void UdpMessenger::Send(const std::string& channel, const std::string& target,
                        const std::string& kind, bool needs_ack, AckCallback on_ack) {
    auto message = std::make_shared<UdpMessage>();
    message->IsOutgoing = true;
    message->Sequence = ++last_sequence_;
    message->SentAt = UdpMessage::Clock::now();
    message->Channel = channel;
    message->Sender = id_;
    message->Target = target;
    message->Kind = kind;
    message->OnAck = std::move(on_ack);
    auto bytes = message->GetBytes();
    if (needs_ack) {
        // Entered before the send, because the acknowledgement can reach the receive loop before
        // SendBytes returns. It also leaves the request to the resend loop if this send throws.
        std::lock_guard lock(pending_mutex_);
        pending_[message->Sequence] = message;
    }
    SendBytes(bytes, broadcast_);
}

void UdpMessenger::OnDatagram(std::string_view bytes, const EndPoint& from) {
    if (bytes.empty())
        return;
    auto message = UdpMessage::Parse(bytes);
    if (!message || !IsForMe(*message))
        return;
    // Acknowledgements have six fields too, so they must leave here or both ends would go on
    // acknowledging each other.
    if (message->Kind == texts::kAckKind) {
        OnAck(message->Sequence, from);
        return;
    }
    // Only the six-field form carries a sender, so only it is acknowledged.
    if (std::count(bytes.begin(), bytes.end(), texts::kFieldSeparator) == 5)
        SendAck(*message, from);
    // Copied so that the callback runs without the lock and may replace itself. Sequences are not
    // remembered: a request repeated after a lost acknowledgement gets here again.
    MessageCallback callback;
    {
        std::lock_guard lock(callback_mutex_);
        callback = on_message_;
    }
    if (callback)
        callback(std::string(bytes), from);
}

bool UdpMessenger::IsForMe(const UdpMessage& message) const {
    // A short form has an empty sender, so it passes this test unless its target is empty too.
    if (message.Sender == message.Target)
        return false;
    return message.Target == id_;
}

void UdpMessenger::SendAck(const UdpMessage& message, const EndPoint& from) {
    UdpMessage ack;
    ack.Channel = message.Channel;
    ack.Kind = texts::kAckKind;
    ack.Target = message.Sender;
    ack.Sender = id_;
    ack.Sequence = message.Sequence;
    // Only the address comes from the datagram: its source port is that of the requester's sending
    // socket, which a messenger does not read.
    SendBytes(ack.GetBytes(), EndPoint{from.Address, send_port_});
}

void UdpMessenger::OnAck(int32_t sequence, const EndPoint& from) {
    std::shared_ptr<UdpMessage> message;
    {
        std::lock_guard lock(pending_mutex_);
        // A repeated or late acknowledgement finds no entry, so OnAck runs at most once for a
        // request.
        auto found = pending_.find(sequence);
        if (found == pending_.end())
            return;
        message = std::move(found->second);
        pending_.erase(found);
    }
    if (message->OnAck)
        message->OnAck(from);
}

void UdpMessenger::ResendLoop() {
    { std::lock_guard lock(resend_mutex_); }
    try {
        while (is_running_) {
            ResendPending();
            std::unique_lock lock(resend_mutex_);
            resend_wake_.wait_for(lock, Interval(), [this] { return !is_running_; });
        }
    } catch (...) {
        // A failing OnTimeout ends the loop, as a failing callback ends the receive loop.
    }
}

void UdpMessenger::ResendPending() {
    const auto now = UdpMessage::Clock::now();
    // Holding the pointers keeps a message alive if it is acknowledged during the scan, and leaves
    // the mutex free for Resend to erase entries.
    std::vector<std::shared_ptr<UdpMessage>> snapshot;
    {
        std::lock_guard lock(pending_mutex_);
        for (auto& [sequence, message] : pending_)
            snapshot.push_back(message);
    }
    for (auto& message : snapshot) {
        if (!is_running_)
            return;
        // At 250 ms, a request sent 10 ms after one scan is 240 ms old at the next and waits for
        // the one after.
        if (now - message->SentAt > Interval()) {
            core::Log(fmt::format(fmt::runtime(texts::kResendLogFormat), message->Sequence));
            Resend(*message);
        }
    }
}

void UdpMessenger::Resend(UdpMessage& message) {
    ++message.Attempts;
    message.SentAt = UdpMessage::Clock::now();
    // Attempts leaves out the first Send: with a limit of 40 there are 39 resends, and the 40th
    // time it is overdue the request is given up, at 250 ms no sooner than about 10 s after it was
    // sent.
    if (message.Attempts < max_attempts_) {
        try {
            SendBytes(message.GetBytes(), broadcast_);
        } catch (const std::system_error& error) {
            // Counted as a send all the same, so that an unreachable network still ends in
            // the give-up instead of a request that stays pending for ever.
            core::Log(fmt::format(fmt::runtime(texts::kSendFailedLogFormat), error.what()));
        }
        return;
    }
    bool removed = false;
    {
        std::lock_guard lock(pending_mutex_);
        removed = pending_.erase(message.Sequence) > 0;
    }
    if (!removed)
        return;
    TimeoutCallback callback;
    {
        std::lock_guard lock(callback_mutex_);
        callback = on_timeout_;
    }
    if (callback)
        callback();
}

}  // namespace exhibra::peerlink

#include "peerlink/mirror_client.h"

#include <algorithm>
#include <thread>

#include "peerlink/socket.h"
#include "peerlink/udp_message.h"

namespace exhibra::peerlink {
namespace {

std::string SafeNameOf(std::string name) {
    std::replace(name.begin(), name.end(), texts::kFieldSeparator, '_');
    return name;
}

}  // namespace

MirrorClient::MirrorClient(std::string id, std::string name, int port, MirrorOptions options,
                           std::string_view broadcast_address)
    : MirrorClient(std::move(id), std::move(name), port, std::move(options), broadcast_address,
                   kOpenLater) {
    Open();
}

MirrorClient::MirrorClient(std::string id, std::string name, int port, MirrorOptions options,
                           std::string_view broadcast_address, OpenLater)
    : id_(std::move(id)),
      name_(std::move(name)),
      safe_name_(SafeNameOf(name_)),
      port_(port),
      options_(std::move(options)),
      broadcast_address_(broadcast_address),
      broadcast_end_point_(RequireEndPoint(broadcast_address, port)) {}

void MirrorClient::Open() {
    {
        std::lock_guard lock(mutex_);
        if (opened_ || stopped_)
            return;
        opened_ = true;
    }
    // Made outside the lock: its status callback may stop this facade.
    auto session = std::make_shared<MirrorSession>(id_, name_, port_, options_, broadcast_address_);
    {
        std::lock_guard lock(mutex_);
        if (!stopped_) {
            session_ = std::move(session);
            return;
        }
    }
    // Stopped meanwhile: this session must not outlive the facade's Stop.
    session->Stop();
}

bool MirrorClient::WaitUntilSettled(std::chrono::milliseconds limit) {
    const auto session = Session();
    return session && session->WaitUntilSettled(limit);
}

bool MirrorClient::IsListening() const {
    const auto session = Session();
    return session && session->IsListening();
}

MirrorClient::~MirrorClient() {
    Stop();
}

std::shared_ptr<MirrorSession> MirrorClient::Session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void MirrorClient::SendStartCommand() {
    if (auto session = Session())
        session->SendStartCommand();
}

void MirrorClient::SendPeriodicCommand() {
    if (auto session = Session())
        session->SendPeriodicCommand();
}

void MirrorClient::SendStopCommand() {
    if (auto session = Session())
        session->SendStopCommand();
}

void MirrorClient::Broadcast(std::string_view text) {
    // The free text of the facade travels as a short-form message too.
    auto datagram = UdpMessage::ShortForm(id_, text, safe_name_);
    Fd socket = OpenUdpSocket();
    EnableBroadcast(socket.Get());
    SendDatagram(socket.Get(), datagram, broadcast_end_point_);
}

void MirrorClient::Stop() {
    std::shared_ptr<MirrorSession> session;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        session = std::move(session_);
    }
    if (!session)
        return;
    session->Stop();
    if (session->OnOwnThread()) {
        // Called from a status callback: the loop we are on still has the session on its
        // stack, so it is released on a thread of its own, which waits for that loop.
        std::thread([session = std::move(session)]() mutable { session.reset(); }).detach();
    }
}

}  // namespace exhibra::peerlink

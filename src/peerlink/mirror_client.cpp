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
    : id_(std::move(id)),
      safe_name_(SafeNameOf(name)),
      broadcast_end_point_(RequireEndPoint(broadcast_address, port)),
      session_(std::make_shared<MirrorSession>(id_, std::move(name), port, options,
                                               broadcast_address)) {}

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

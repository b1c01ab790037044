/*
 * Receives UDP datagrams on a thread of its own and hands them to a callback until told to stop.
 * Start binds a fresh socket before it launches the loop, which waits on the socket and the
 * cancellation flag together. Stop sets that flag, joins the loop and only then closes the socket,
 * so that it does not close a descriptor still being polled. The mutex guards the socket and the
 * thread handle, not the callback.
 */
#include "peerlink/udp_listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink {
namespace {

// No UDP datagram over IPv4 is larger, so none is cut short.
constexpr size_t kMaxDatagramBytes = 65536;

}  // namespace

UdpListener::UdpListener(int port, uint32_t bind_address)
    : port_(port), bind_address_(bind_address) {}

UdpListener::~UdpListener() {
    Stop();
    std::lock_guard lock(mutex_);
    if (loop_.joinable())
        loop_.detach();  // only left joinable when destroyed on its own thread
}

bool UdpListener::OnLoopThread() const {
    return loop_id_.load() == std::this_thread::get_id();
}

bool UdpListener::IsListening() {
    std::lock_guard lock(mutex_);
    return client_.Valid();
}

bool UdpListener::Start() {
    std::lock_guard lock(mutex_);
    client_.Reset();
    try {
        Fd socket = OpenUdpSocket();
        BindTo(socket.Get(), EndPoint{bind_address_, port_});
        client_ = std::move(socket);
    } catch (const std::exception& error) {
        core::Log(fmt::format(fmt::runtime(texts::kListenFailedLogFormat), port_, error.what()));
        return false;
    }
    if (loop_.joinable() && !OnLoopThread())
        loop_.join();
    loop_ = std::thread([this] { ReceiveLoop(); });
    loop_id_ = loop_.get_id();
    return true;
}

void UdpListener::ReceiveLoop() {
    // Start holds the mutex until loop_id_ is stored, so taking it here also makes OnLoopThread
    // right by the first callback.
    const int fd = [this] {
        std::lock_guard lock(mutex_);
        return client_.Get();
    }();
    std::vector<char> buffer(kMaxDatagramBytes);
    try {
        for (;;) {
            if (WaitFor(fd, POLLIN, cancellation_, std::chrono::milliseconds(-1)) !=
                WaitResult::Ready)
                return;
            sockaddr_in from{};
            socklen_t from_size = sizeof from;
            auto got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_size);
            if (got < 0) {
                // A wake-up can turn out to have no datagram behind it; going back to the wait
                // keeps the cancellation flag in view.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return;
            }
            if (on_received_)
                on_received_(std::string_view(buffer.data(), static_cast<size_t>(got)),
                             EndPoint::FromSockaddr(from));
            if (cancellation_.IsSet())
                return;
        }
    } catch (...) {
        // A failing callback or receive ends the loop quietly.
    }
}

void UdpListener::Stop() {
    cancellation_.Set();
    std::thread finished;
    {
        std::lock_guard lock(mutex_);
        if (OnLoopThread())
            return;  // the loop ends when the callback that called us returns
        // Taken out under the lock but joined without it: the loop locks the same mutex as it
        // starts, so joining while holding it could deadlock.
        finished = std::move(loop_);
    }
    if (finished.joinable()) {
        finished.join();
        loop_id_ = std::thread::id();  // a later thread may be given the same id
    }
    std::lock_guard lock(mutex_);
    client_.Reset();
}

}  // namespace exhibra::peerlink

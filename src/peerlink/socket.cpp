/*
 * Wraps the Linux socket calls so that a descriptor has one owner and a blocked wait can be ended
 * from another thread. The open functions hand out an Fd; the option, bind and send functions only
 * borrow the number. WaitFor polls the caller's descriptor together with the WakeFlag's event
 * descriptor, so setting the flag ends the wait. Failures that matter to the caller become
 * std::system_error through ThrowErrno, which reads errno and so must directly follow the failed
 * call.
 */
#include "peerlink/socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace exhibra::peerlink {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check a self-move would close the descriptor and keep -1.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int Fd::Release() {
    return std::exchange(fd_, -1);
}

void Fd::Reset() {
    // The member becomes -1 before the close, so a second Reset cannot close a number the kernel
    // has since given to another file.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

WakeFlag::WakeFlag() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.Valid())
        ThrowErrno("eventfd");
}

void WakeFlag::Set() {
    // Only the first call writes; the flag is already up by then, so WaitFor returns Woken even
    // before the event arrives.
    if (set_.exchange(true))
        return;
    uint64_t one = 1;
    // The counter never drains, so every later poll sees the descriptor readable.
    [[maybe_unused]] auto written = ::write(fd_.Get(), &one, sizeof one);
}

WaitResult WaitFor(int fd, short events, const WakeFlag& wake, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = timeout.count() >= 0;
    // Fixed once, so a poll interrupted by a signal resumes with the time left rather than the
    // full time-out.
    const auto deadline = Clock::now() + (bounded ? timeout : std::chrono::milliseconds(0));
    for (;;) {
        if (wake.IsSet())
            return WaitResult::Woken;
        int wait_ms = -1;
        if (bounded) {
            // Rounded up: 0.4 ms left polls for 1 ms, where rounding down would spin with 0 ms
            // until the deadline. A zero time-out still polls once and can report Ready.
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(left, 0));
        }
        pollfd fds[2] = {{fd, events, 0}, {wake.Get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("poll");
        }
        if (wake.IsSet() || (fds[1].revents & POLLIN))
            return WaitResult::Woken;
        // Error and hang-up bits also count as Ready, so the caller has to learn the outcome from
        // its next call on the descriptor.
        if (fds[0].revents != 0)
            return WaitResult::Ready;
        if (bounded && Clock::now() >= deadline)
            return WaitResult::TimedOut;
    }
}

void ThrowErrno(std::string_view what) {
    throw std::system_error(errno, std::generic_category(), std::string(what));
}

Fd OpenUdpSocket() {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        ThrowErrno("socket");
    return fd;
}

Fd OpenTcpSocket() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        ThrowErrno("socket");
    return fd;
}

void EnableBroadcast(int fd) {
    int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        ThrowErrno("setsockopt SO_BROADCAST");
}

void BindTo(int fd, const EndPoint& local, bool reuse_address) {
    int on = 1;
    if (reuse_address)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    auto address = local.ToSockaddr();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ThrowErrno("bind " + local.ToString());
}

void SendWithoutDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void ResetOnClose(int fd) {
    // Lingering switched on with zero seconds is the setting that turns close into a reset.
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void ProbeWhileIdle(int fd) {
    int on = 1;
    // One idle second, then three probes a second apart: 1 + 3 * 1 = 4 seconds.
    int idle_seconds = 1;
    int interval_seconds = 1;
    int probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds, sizeof idle_seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void SendDatagram(int fd, std::string_view bytes, const EndPoint& to) {
    auto address = to.ToSockaddr();
    for (;;) {
        auto sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0)
            return;
        // A datagram goes out whole or not at all, so only an interrupted call needs repeating.
        if (errno != EINTR)
            ThrowErrno("sendto " + to.ToString());
    }
}

}  // namespace exhibra::peerlink

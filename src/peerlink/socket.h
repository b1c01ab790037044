// Owned descriptors, a wake-up flag for blocking waits, and the socket calls the link uses.
#pragma once

#include <atomic>
#include <chrono>
#include <string_view>

#include "peerlink/end_point.h"

namespace exhibra::peerlink {

// Owns one file descriptor and closes it on destruction.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset();

  private:
    int fd_ = -1;
};

// A flag that, once set, wakes every wait on it for good: how stopping reaches a thread that is
// blocked on a socket (closing a descriptor does not wake a blocked call on Linux).
class WakeFlag {
  public:
    WakeFlag();  // throws std::system_error when no event descriptor can be made
    void Set();
    bool IsSet() const { return set_.load(); }
    int Get() const { return fd_.Get(); }

  private:
    Fd fd_;
    std::atomic<bool> set_{false};
};

enum class WaitResult { Ready, Woken, TimedOut };

// Waits until `fd` reports one of `events` (poll bits) or `wake` is set; a negative time-out
// waits without limit. A set flag wins over a ready descriptor.
WaitResult WaitFor(int fd, short events, const WakeFlag& wake, std::chrono::milliseconds timeout);

[[noreturn]] void ThrowErrno(std::string_view what);

Fd OpenUdpSocket();            // IPv4 datagram socket; throws std::system_error
Fd OpenTcpSocket();            // IPv4 stream socket; throws std::system_error
void EnableBroadcast(int fd);  // throws std::system_error
// Throws std::system_error. Stream listeners reuse the address (a restart need not wait out
// TIME_WAIT); datagram sockets do not, so a port in use stays in use.
void BindTo(int fd, const EndPoint& local, bool reuse_address = false);
// Stream sockets: send each write at once (no waiting to coalesce small writes), which an
// echoed line exchange needs, since every line waits for the previous echo.
void SendWithoutDelay(int fd);
// Stream sockets: closing the descriptor resets the connection and drops what the kernel has
// not sent yet, so a line written on a failed connection cannot arrive later.
void ResetOnClose(int fd);
// Stream sockets: a far end that vanished without closing (its host lost its address) is given
// up after about four seconds without an answer to the kernel's probes, instead of never.
void ProbeWhileIdle(int fd);
// Sends one whole datagram; throws std::system_error.
void SendDatagram(int fd, std::string_view bytes, const EndPoint& to);

}  // namespace exhibra::peerlink

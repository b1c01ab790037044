/*
 * Exchanges text lines over a stream socket, with waits that a deadline or the wake flag can end.
 * Reading collects received chunks in a buffer and cuts lines from it, so one chunk may serve
 * several Read calls and one line may span several chunks. Each call computes a single deadline,
 * so partial progress does not extend its time-out.
 */
#include "peerlink/line_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace exhibra::peerlink {

// A CR at the very end of the buffer completes its line at once instead of waiting for an LF that
// may never come. After "ab\r" the line is "ab" and skip_lf_ is set; if "\ncd\n" follows, its
// first LF is dropped and the next line is "cd", not an empty one.
bool LineReader::TakeLine(std::string& line) {
    if (skip_lf_ && !buffer_.empty()) {
        if (buffer_.front() == '\n')
            buffer_.erase(0, 1);
        skip_lf_ = false;
    }
    auto end = buffer_.find_first_of("\r\n");
    if (end == std::string::npos)
        return false;
    line.assign(buffer_, 0, end);
    if (buffer_[end] == '\r') {
        if (end + 1 < buffer_.size()) {
            if (buffer_[end + 1] == '\n')
                ++end;
        } else {
            skip_lf_ = true;
        }
    }
    buffer_.erase(0, end + 1);
    return true;
}

IoResult LineReader::Read(int fd, const WakeFlag& wake, std::chrono::milliseconds timeout,
                          std::string& line) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (TakeLine(line))
            return IoResult::Done;
        // Reached only when no terminator is buffered. The bytes stay, so a further Read reports
        // TooLong again.
        if (buffer_.size() > kMaxLineBytes)
            return IoResult::TooLong;
        // Clamping at zero keeps a passed deadline from turning negative, which would mean no
        // limit; rounding up turns 0.4 ms left into 1 ms rather than 0.
        auto left = timeout.count() < 0 ? timeout
                                        : std::chrono::ceil<std::chrono::milliseconds>(
                                              std::max(deadline - Clock::now(), Clock::duration{}));
        switch (WaitFor(fd, POLLIN, wake, left)) {
            case WaitResult::Woken:
                return IoResult::Woken;
            case WaitResult::TimedOut:
                return IoResult::TimedOut;
            case WaitResult::Ready:
                break;
        }
        char chunk[4096];
        auto got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0)
            return IoResult::End;
        if (got < 0) {
            // Readiness can be stale by the time recv runs, so these go back to waiting for the
            // time left.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            ThrowErrno("recv");
        }
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

IoResult WriteLine(int fd, std::string_view line, const WakeFlag& wake,
                   std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    std::string bytes(line);
    bytes.push_back('\n');
    size_t offset = 0;
    while (offset < bytes.size()) {
        auto sent =
            ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A send may take only part of the line; the offset resumes after it. After Woken or
        // TimedOut the peer may therefore hold an unfinished line.
        if (sent >= 0) {
            offset += static_cast<size_t>(sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            ThrowErrno("send");
        auto left = timeout.count() < 0 ? timeout
                                        : std::chrono::ceil<std::chrono::milliseconds>(
                                              std::max(deadline - Clock::now(), Clock::duration{}));
        switch (WaitFor(fd, POLLOUT, wake, left)) {
            case WaitResult::Woken:
                return IoResult::Woken;
            case WaitResult::TimedOut:
                return IoResult::TimedOut;
            case WaitResult::Ready:
                break;
        }
    }
    return IoResult::Done;
}

}  // namespace exhibra::peerlink

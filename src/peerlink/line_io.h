// Reading and writing LF-terminated UTF-8 lines on a stream socket with bounded, wakeable waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "peerlink/socket.h"

namespace exhibra::peerlink {

// A line longer than this is refused: the peer is not speaking the line exchange, and an
// unbounded buffer would let it grow our memory at will.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

enum class IoResult { Done, End, TimedOut, Woken, TooLong };

// Splits a stream into lines ending at LF, CR or CRLF; keeps bytes read past a line for the next.
class LineReader {
  public:
    // Reads the next line into `line` (without terminator). End: the peer closed the stream.
    // A negative time-out waits without limit. Throws std::system_error on a receive error.
    IoResult Read(int fd, const WakeFlag& wake, std::chrono::milliseconds timeout,
                  std::string& line);

  private:
    bool TakeLine(std::string& line);

    std::string buffer_;
    bool skip_lf_ = false;  // the last line ended at CR; a following LF belongs to it
};

// Writes `line` and one LF within `timeout` (negative: no limit). Throws std::system_error on a
// send error (the peer is gone).
IoResult WriteLine(int fd, std::string_view line, const WakeFlag& wake,
                   std::chrono::milliseconds timeout);

}  // namespace exhibra::peerlink

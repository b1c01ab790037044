// Fuzzes the line reader over a socket pair: the lines read are the input split at its
// terminators, and only a line past the limit is refused.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peerlink/line_io.h"
#include "peerlink/socket.h"

using namespace exhibra::peerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte repeats the rest (to reach the length limit), the second sets the piece
    // size of the writes.
    const size_t repeats = 1 + data[0] % 32;
    const size_t piece = 1 + data[1];
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string input;
    for (size_t i = 0; i < repeats; ++i)
        input.append(body);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    std::thread writer([&] {
        for (size_t at = 0; at < input.size(); at += piece) {
            const std::string_view part = std::string_view(input).substr(at, piece);
            if (::send(fds[1], part.data(), part.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        ::shutdown(fds[1], SHUT_WR);
    });
    // The lines the input holds: each ends at LF, CR or CRLF; what follows the last stays.
    std::vector<std::string> expected(1);
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\r' || input[i] == '\n') {
            if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n')
                ++i;
            expected.emplace_back();
        } else {
            expected.back() += input[i];
        }
    }
    const std::string tail = expected.back();
    expected.pop_back();

    WakeFlag wake;
    LineReader reader;
    std::string line;
    size_t read = 0;
    IoResult result = IoResult::Done;
    for (;;) {
        result = reader.Read(fds[0], wake, std::chrono::milliseconds(-1), line);
        if (result != IoResult::Done)
            break;
        if (read >= expected.size() || line != expected[read])
            std::abort();
        ++read;
    }
    ::close(fds[0]);
    writer.join();
    ::close(fds[1]);
    if (result == IoResult::End && read != expected.size())
        std::abort();
    if (result == IoResult::TooLong &&
        (read < expected.size() ? expected[read] : tail).size() <= kMaxLineBytes)
        std::abort();
    if (result != IoResult::End && result != IoResult::TooLong)
        std::abort();
    return 0;
}

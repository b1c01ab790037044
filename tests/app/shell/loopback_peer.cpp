/*
 * Listens on a loopback TCP port and runs a datagram messenger on the same port number, so that
 * tests can see what an application sends it either way. Datagrams arrive through the messenger's
 * callback and lines through one serving thread; both end in Record, which files them into shared
 * lists under one mutex and wakes the waiting tests. The tests read copies of those lists and set
 * the echo switches under the same mutex. One connection is served to its end before the next is
 * accepted.
 */
#include "shell/loopback_peer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "app_launch.h"
#include "peerlink/end_point.h"
#include "peerlink/line_io.h"
#include "peerlink/texts.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;
using peerlink::EndPoint;
using peerlink::Fd;
constexpr std::string_view kLoopback = "127.0.0.1";
constexpr auto kWait = 5s;

// The fields of a datagram or line.
std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const auto end = text.find(peerlink::texts::kFieldSeparator, start);
        // After the last separator `end` is npos, so the count is huge and substr clamps it to the
        // rest. Empty fields are kept, and an empty text gives one empty field.
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

}  // namespace

int FreePeerPort() {
    return demo::FreeLoopbackPeerPort();
}

LoopbackPeer::LoopbackPeer(int port, std::string name)
    : listener_(peerlink::OpenTcpSocket()),
      messenger_(port, port + 1, std::move(name), "peer", kLoopback,
                 peerlink::RequireEndPoint(kLoopback, 0).Address) {
    peerlink::BindTo(listener_.Get(), peerlink::RequireEndPoint(kLoopback, port), true);
    if (::listen(listener_.Get(), 8) != 0)
        peerlink::ThrowErrno("listen");
    // Set before Start, so that no datagram arrives without a handler.
    messenger_.SetOnMessage(
        [this](const std::string& text, const EndPoint&) { Record(text, false); });
    messenger_.Start();
    // Started last: Serve uses the listener and the flag, and a throw after this point would
    // destroy a joinable thread, which terminates the program.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    // Must precede the join: the flag is what gets the thread out of its waits.
    stop_.Set();
    thread_.join();
    messenger_.Stop();
}

void LoopbackPeer::Record(const std::string& text, bool over_line) {
    const auto fields = Fields(text);
    if (fields.size() < 4 || fields[0] != peerlink::texts::kMessageTag)
        return;
    {
        std::lock_guard lock(mutex_);
        // A request resent before its acknowledgement came back is the same request.
        if (fields[2] == peerlink::texts::kDiscoverKind)
            discoveries_.insert(fields.back());
        else
            commands_.push_back(fields[2]);
        // A command line is in both lists, so Commands() keeps one order across datagrams and
        // lines.
        if (over_line)
            line_commands_.push_back(fields[2]);
    }
    changed_.notify_all();
}

void LoopbackPeer::Serve() {
    for (;;) {
        if (peerlink::WaitFor(listener_.Get(), POLLIN, stop_, -1ms) != peerlink::WaitResult::Ready)
            return;
        Fd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!client.Valid())
            continue;
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        try {
            ServeClient(client.Get());
        } catch (const std::system_error&) {
            // Reset by the application: this connection is over.
        }
        {
            // Counted whether serving returned or threw, so a reset connection also satisfies
            // WaitForClosedConnections.
            std::lock_guard lock(mutex_);
            ++closed_;
        }
        changed_.notify_all();
    }
}

void LoopbackPeer::ServeClient(int fd) {
    peerlink::LineReader reader;
    std::string line;
    while (reader.Read(fd, stop_, -1ms, line) == peerlink::IoResult::Done) {
        // Recorded before the echo, so a test sees a command whose echo is late or withheld.
        Record(line, true);
        bool silent = false;
        std::chrono::milliseconds delay{0};
        {
            // Copied out, because waiting out the delay with the mutex held would block the
            // setters and every reader.
            std::lock_guard lock(mutex_);
            silent = silent_;
            delay = echo_delay_;
        }
        if (delay > 0ms) {
            // On the stop flag alone, so that the peer's end never waits out a delay.
            if (peerlink::WaitFor(stop_.Get(), POLLIN, stop_, delay) !=
                peerlink::WaitResult::TimedOut)
                return;
        }
        if (!silent && peerlink::WriteLine(fd, line, stop_, kWait) != peerlink::IoResult::Done)
            return;
    }
}

std::vector<std::string> LoopbackPeer::Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<std::string> LoopbackPeer::WaitForCommands(size_t count) {
    std::unique_lock lock(mutex_);
    // On a time-out the list is returned as it stands, so the caller's comparison shows what did
    // come. It can also hold more than `count`.
    changed_.wait_for(lock, kWait, [&] { return commands_.size() >= count; });
    return commands_;
}

int LoopbackPeer::Discoveries() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(discoveries_.size());
}

int LoopbackPeer::Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
}

int LoopbackPeer::ClosedConnections() {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool LoopbackPeer::WaitForClosedConnections(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return closed_ >= count; });
}

std::vector<std::string> LoopbackPeer::WaitForLineCommands(size_t count,
                                                           std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return line_commands_.size() >= count; });
    return line_commands_;
}

void LoopbackPeer::SetEchoDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    echo_delay_ = delay;
}

void LoopbackPeer::SetSilent(bool silent) {
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

}  // namespace exhibra::app::testing

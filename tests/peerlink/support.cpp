/*
 * Provides the loopback counterparts that the peer-link tests talk to, and the means to wait for
 * what they see. The line servers run on a thread started in the constructor; their destructors
 * first tell it to stop and then join it. Statuses and received lines are stored under a mutex and
 * announced through a condition variable, so a test waits for a count instead of sleeping for a
 * guessed time.
 */
#include "support.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "peerlink/line_io.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink::testing {

EndPoint Loopback(int port) {
    return RequireEndPoint(kLoopback, port);
}

std::string Datagram(std::initializer_list<std::string_view> fields) {
    std::string text;
    for (auto field : fields) {
        // Looks at the text so far, not at the field's position: an empty field in the middle
        // still gets its separator.
        if (!text.empty())
            text += texts::kFieldSeparator;
        text += field;
    }
    return text;
}

int FreeSessionPort() {
    // A failed bind throws and costs one try. The three sockets stay open together until the
    // return, so the ports are known to be free at the same moment; the caller must bind soon
    // after.
    for (int tries = 0; tries < 100; ++tries) {
        try {
            Fd first = OpenUdpSocket();
            BindTo(first.Get(), Loopback(0));
            sockaddr_in bound{};
            socklen_t size = sizeof bound;
            ::getsockname(first.Get(), reinterpret_cast<sockaddr*>(&bound), &size);
            int port = ntohs(bound.sin_port);
            // The pair needs P + 1, and 65535 is the last port.
            if (port >= 65535)
                continue;
            Fd second = OpenUdpSocket();
            BindTo(second.Get(), EndPoint{INADDR_ANY, port + 1});
            Fd tcp = OpenTcpSocket();
            BindTo(tcp.Get(), EndPoint{INADDR_ANY, port});
            return port;
        } catch (const std::system_error&) {
        }
    }
    throw std::runtime_error("no free port pair");
}

UdpProbe::UdpProbe(int port) : port_(port), socket_(OpenUdpSocket()) {
    BindTo(socket_.Get(), Loopback(port));
}

std::optional<std::string> UdpProbe::Next(std::chrono::milliseconds timeout) {
    if (WaitFor(socket_.Get(), POLLIN, never_, timeout) != WaitResult::Ready)
        return std::nullopt;
    char buffer[65536];
    // Readiness does not guarantee a datagram, since the kernel may still discard a damaged one;
    // MSG_DONTWAIT keeps that from blocking. The buffer exceeds the largest UDP payload, so
    // nothing is cut off.
    auto got = ::recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(got));
}

std::vector<std::string> UdpProbe::Drain() {
    std::vector<std::string> all;
    while (auto next = Next(0ms))
        all.push_back(*next);
    return all;
}

void UdpProbe::SendTo(const std::string& text, int port) {
    SendDatagram(socket_.Get(), text, Loopback(port));
}

std::function<void(const std::string&)> StatusRecorder::Callback() {
    // The callback holds a pointer to the recorder, which must outlive whatever keeps the
    // callback.
    return [this](const std::string& status) {
        {
            std::lock_guard lock(mutex_);
            statuses_.push_back(status);
        }
        changed_.notify_all();
    };
}

bool StatusRecorder::WaitForCount(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so statuses that came before the call count too.
    return changed_.wait_for(lock, timeout, [&] { return statuses_.size() >= count; });
}

std::vector<std::string> StatusRecorder::Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

ServingLineServer::ServingLineServer(int port, TcpLineServer::MessageCallback on_message)
    : server_(port) {
    // Set before the thread starts, so the server does not begin without it.
    server_.SetOnMessage(std::move(on_message));
    thread_ = std::thread([this] {
        try {
            server_.Start();
        } catch (const std::exception&) {
            // Eventually below reports a server that never ran.
        }
    });
    // ADD_FAILURE fails the test but lets the constructor finish, so the destructor still joins
    // the thread.
    if (!Eventually([this] { return server_.IsRunning(); }))
        ADD_FAILURE() << "line server did not start";
}

ServingLineServer::~ServingLineServer() {
    server_.Stop();
    thread_.join();
}

ScriptedLineServer::ScriptedLineServer(int port, Reply reply)
    : reply_(std::move(reply)), listener_(OpenTcpSocket()) {
    BindTo(listener_.Get(), Loopback(port), true);
    // Throwing here is possible because no thread is running yet that would need a join.
    if (::listen(listener_.Get(), 8) != 0)
        ThrowErrno("listen");
    thread_ = std::thread([this] { Serve(); });
}

ScriptedLineServer::~ScriptedLineServer() {
    // The accept wait, the reads and the writes all watch this flag, so the join does not depend
    // on a client leaving.
    stop_.Set();
    thread_.join();
}

void ScriptedLineServer::Serve() {
    for (int connection = 0;; ++connection) {
        if (WaitFor(listener_.Get(), POLLIN, stop_, -1ms) != WaitResult::Ready)
            return;
        // Clients are served one at a time; the next stays in the listen queue until this one is
        // done. The flag is given here because Linux does not pass it on from the listener.
        Fd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK));
        if (!client.Valid())
            return;
        {
            std::lock_guard lock(mutex_);
            // Added before any line is read, so the index equals the connection number even for a
            // client that sends nothing.
            lines_.emplace_back();
        }
        try {
            ServeClient(client.Get(), connection);
        } catch (const std::system_error&) {
            // The client went away: wait for the next one.
        }
        if (stop_.IsSet())
            return;
    }
}

void ScriptedLineServer::ServeClient(int fd, int connection) {
    LineReader reader;
    std::string line;
    {
        while (reader.Read(fd, stop_, -1ms, line) == IoResult::Done) {
            {
                std::lock_guard lock(mutex_);
                lines_[static_cast<size_t>(connection)].push_back(line);
            }
            changed_.notify_all();
            // The line is already recorded and announced, so a test can see it while the reply
            // function still holds back the answer.
            auto answer = reply_(connection, line);
            if (!answer)
                break;
            if (WriteLine(fd, *answer, stop_, kWait) != IoResult::Done)
                break;
        }
    }
}

// On time-out this returns what has come so far, or an empty list if the connection was never
// made, and the caller's comparison then shows the difference.
std::vector<std::string> ScriptedLineServer::WaitForLines(int connection, size_t count) {
    std::unique_lock lock(mutex_);
    auto index = static_cast<size_t>(connection);
    changed_.wait_for(lock, kWait,
                      [&] { return lines_.size() > index && lines_[index].size() >= count; });
    return lines_.size() > index ? lines_[index] : std::vector<std::string>{};
}

}  // namespace exhibra::peerlink::testing

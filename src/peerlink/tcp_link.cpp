/*
 * Delivers queued lines one at a time, taking each off the queue only when the peer has echoed it.
 * Enqueue fills the outbox, Connect makes the current connection, and Flush exchanges lines over
 * it until the outbox is empty. Connect and Flush hold the exchange lock throughout, while the
 * client and outbox locks are held only briefly. Disconnect and Close skip the exchange lock,
 * which is how they can interrupt a call that is blocked on the socket.
 */
#include "peerlink/tcp_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/log.h"
#include "peerlink/line_io.h"
#include "peerlink/link_exception.h"
#include "peerlink/socket.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink {

// Shared between client_ and the call using it, so the socket stays open until that call is done,
// even after Disconnect.
struct TcpLink::Connection {
    Fd socket;
    WakeFlag cancel;  // set by Disconnect: ends a wait on this connection
    // Lives with its socket, so reading state never carries over to another connection.
    LineReader reader;
    std::atomic<bool> connected{false};
};

namespace {

[[noreturn]] void ExchangeFailed(std::string_view why) {
    core::Log(fmt::format(fmt::runtime(texts::kExchangeFailedLogFormat), why));
    throw LinkException();
}

}  // namespace

void TcpLink::ExchangeLock::lock() {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !held_; });
    held_ = true;
}

void TcpLink::ExchangeLock::unlock() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // One is enough: all waiters want the same thing and only one can get it.
    free_.notify_one();
}

bool TcpLink::ExchangeLock::try_lock_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the clock, so a free lock is taken even when the deadline has
    // passed.
    if (!free_.wait_until(lock, deadline, [this] { return !held_; }))
        return false;
    held_ = true;
    return true;
}

TcpLink::TcpLink() = default;

TcpLink::~TcpLink() {
    Close();
}

std::optional<EndPoint> TcpLink::RemoteEndPoint() const {
    std::lock_guard lock(client_mutex_);
    return remote_end_point_;
}

void TcpLink::SetRemoteEndPoint(std::optional<EndPoint> end_point) {
    std::lock_guard lock(client_mutex_);
    remote_end_point_ = end_point;
}

bool TcpLink::IsConnected() const {
    auto connection = CurrentConnection();
    return connection && connection->connected;
}

std::shared_ptr<TcpLink::Connection> TcpLink::CurrentConnection() const {
    std::lock_guard lock(client_mutex_);
    return client_;
}

std::shared_ptr<TcpLink::Connection> TcpLink::NewConnection() {
    auto connection = std::make_shared<Connection>();
    connection->socket = OpenTcpSocket();
    SendWithoutDelay(connection->socket.Get());
    // Non-blocking, so that connect returns at once and the wait for it can be timed and
    // cancelled.
    int flags = ::fcntl(connection->socket.Get(), F_GETFL);
    ::fcntl(connection->socket.Get(), F_SETFL, flags | O_NONBLOCK);
    std::lock_guard lock(client_mutex_);
    // Tested under the lock that also publishes the connection: either Close came first and this
    // throws, or Close's Disconnect finds the new connection and cancels it.
    if (closed_)
        throw LinkException();
    client_ = connection;  // the previous connection is released here
    return connection;
}

void TcpLink::ConnectOnce(Connection& connection, const EndPoint& remote) {
    const int fd = connection.socket.Get();
    auto address = remote.ToSockaddr();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // An interrupted connect carries on in the kernel, so it is waited for like one in
        // progress.
        if (errno != EINPROGRESS && errno != EINTR)
            throw LinkException();
        if (WaitFor(fd, POLLOUT, connection.cancel, ConnectTimeout()) != WaitResult::Ready)
            throw LinkException();
        int error = 0;
        socklen_t size = sizeof error;
        // A refused connection makes the socket ready too; only SO_ERROR tells the two apart.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            throw LinkException();
    }
    connection.connected = true;
}

void TcpLink::Connect() {
    std::lock_guard exchange(exchange_mutex_);
    attempt_count_ = 0;
    while (attempt_count_ < max_attempts_) {
        ++attempt_count_;
        try {
            auto remote = RemoteEndPoint();
            if (!remote)
                throw std::logic_error(std::string(texts::kNoRemoteEndPointMessage));
            auto connection = NewConnection();
            ConnectOnce(*connection, *remote);
            return;
        } catch (...) {
            // Earlier failures are swallowed and the last one reaches the caller; with a limit of
            // 1 the first failure is the last.
            if (attempt_count_ >= max_attempts_)
                throw;
        }
    }
}

void TcpLink::Flush() {
    using Clock = std::chrono::steady_clock;
    // One deadline for the lock and all lines together: if the time-out is 3000 ms and the lock
    // takes 1000 ms, 2000 ms remain for the whole queue.
    const auto deadline = Clock::now() + EchoTimeout();
    std::unique_lock exchange(exchange_mutex_, std::defer_lock);
    if (!exchange.try_lock_until(deadline))
        ExchangeFailed(texts::kLinkBusyMessage);
    auto connection = CurrentConnection();
    // Without a connection an empty queue is a success; otherwise the call throws and the lines
    // stay queued.
    if (!connection || !connection->connected) {
        bool empty = false;
        {
            std::lock_guard lock(outbox_mutex_);
            empty = outbox_.empty();
        }
        if (empty)
            return;
        throw LinkException();
    }
    try {
        ExchangeAll(*connection, deadline);
    } catch (...) {
        // The connection must go after any failure: a late echo left on it would be read as the
        // answer to a later line.
        Abandon(connection);
        throw;
    }
}

void TcpLink::ExchangeAll(Connection& connection, std::chrono::steady_clock::time_point deadline) {
    const auto left = [deadline] {
        // Never below zero, because WaitFor takes a negative time-out as no limit. Rounding up
        // turns 0.4 ms into 1 ms.
        return std::chrono::ceil<std::chrono::milliseconds>(std::max(
            deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
    };
    const int fd = connection.socket.Get();
    for (;;) {
        std::string line;
        {
            std::lock_guard lock(outbox_mutex_);
            if (outbox_.empty())
                return;
            // Copied, so the outbox lock is free during the exchange and Enqueue never waits for
            // the network.
            line = outbox_.front();
        }
        try {
            if (WriteLine(fd, line, connection.cancel, left()) != IoResult::Done)
                throw LinkException();
            std::string reply;
            auto read = connection.reader.Read(fd, connection.cancel, left(), reply);
            if (read == IoResult::TimedOut || read == IoResult::Woken)
                throw LinkException();
            if (read != IoResult::Done || reply != line)
                ExchangeFailed(texts::kEchoMismatchMessage);
        } catch (const std::system_error&) {
            // Callers such as ConnectedState::Enter catch LinkException, not system_error.
            throw LinkException();
        }
        std::lock_guard lock(outbox_mutex_);
        // Only Flush takes lines off, under the exchange lock, so the head is still `line`.
        if (outbox_.empty())
            ExchangeFailed(texts::kQueueEmptyMessage);
        // Removed only after a matching echo. If the peer got the line but its echo was lost, the
        // next Flush sends it again, so the peer can see a line twice.
        outbox_.pop_front();
    }
}

void TcpLink::Abandon(const std::shared_ptr<Connection>& connection) {
    connection->connected = false;
    // Has to be set while the descriptor is still open, since it takes effect at close.
    ResetOnClose(connection->socket.Get());
    std::lock_guard lock(client_mutex_);
    // Disconnect may have emptied client_ in the meantime.
    if (client_ == connection)
        client_.reset();  // the descriptor closes with the caller's reference
}

void TcpLink::Enqueue(std::string line) {
    std::lock_guard lock(outbox_mutex_);
    outbox_.push_back(std::move(line));
}

std::vector<std::string> TcpLink::QueuedLines() const {
    std::lock_guard lock(outbox_mutex_);
    return {outbox_.begin(), outbox_.end()};
}

void TcpLink::Disconnect() {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(client_mutex_);
        // Moving it out leaves client_ null, so a second Disconnect finds nothing to do.
        connection = std::move(client_);
    }
    if (!connection)
        return;
    // Wakes a connect or flush waiting on this connection, which then fails with LinkException.
    connection->cancel.Set();
    connection->connected = false;
    // Also tells the peer at once; the descriptor closes with the last user of the connection.
    ::shutdown(connection->socket.Get(), SHUT_RDWR);
}

void TcpLink::Close() {
    {
        std::lock_guard lock(client_mutex_);
        // Set before disconnecting, so no new connection can slip in afterwards. Nothing clears
        // it: later Connect attempts fail.
        closed_ = true;
    }
    Disconnect();
}

}  // namespace exhibra::peerlink

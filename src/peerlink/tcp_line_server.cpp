#include "peerlink/tcp_line_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "core/log.h"
#include "peerlink/line_io.h"
#include "peerlink/texts.h"

namespace exhibra::peerlink {

struct TcpLineServer::Client {
    WakeFlag closed;
};

namespace {

constexpr std::chrono::milliseconds kNoTimeout{-1};
// A client that stops reading its echoes cannot hold the server for longer than this.
constexpr std::chrono::milliseconds kEchoWriteTimeout{3000};

}  // namespace

TcpLineServer::TcpLineServer(int port, uint32_t bind_address)
    : port_(port), bind_address_(bind_address) {}

TcpLineServer::~TcpLineServer() {
    try {
        Stop();
    } catch (...) {
    }
}

void TcpLineServer::Start() {
    std::shared_ptr<WakeFlag> stop;
    int listen_fd = -1;
    {
        Fd listener = OpenTcpSocket();
        BindTo(listener.Get(), EndPoint{bind_address_, port_}, true);
        if (::listen(listener.Get(), SOMAXCONN) != 0)
            ThrowErrno("listen");
        stop = std::make_shared<WakeFlag>();
        std::lock_guard lock(mutex_);
        listen_fd = listener.Get();
        listener_ = std::move(listener);
        listener_stop_ = stop;
        is_running_ = true;
    }
    // Whatever ends the loop, the server ends whole: not running, listener closed.
    struct Ending {
        TcpLineServer& server;
        ~Ending() {
            server.is_running_ = false;
            std::lock_guard lock(server.mutex_);
            server.listener_.Reset();
        }
    } ending{*this};
    for (;;) {
        core::Log(texts::kServerWaitingLog);
        if (WaitFor(listen_fd, POLLIN, *stop, kNoTimeout) != WaitResult::Ready)
            break;
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        Fd accepted(::accept4(listen_fd, reinterpret_cast<sockaddr*>(&from), &from_size,
                              SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!accepted.Valid()) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        SendWithoutDelay(accepted.Get());
        // One client at a time: one that vanished must not hold the next one off for ever.
        ProbeWhileIdle(accepted.Get());
        try {
            HandleClient(std::move(accepted), EndPoint::FromSockaddr(from));
        } catch (const std::system_error& error) {
            // No descriptor for the client's wake-up flag: this client is refused, the server
            // serves on.
            core::Log(
                fmt::format(fmt::runtime(texts::kServerClientRefusedLogFormat), error.what()));
        }
    }
}

void TcpLineServer::HandleClient(Fd client, const std::optional<EndPoint>& remote) {
    core::Log(texts::kServerClientLog);
    auto entry = std::make_shared<Client>();
    {
        std::lock_guard lock(mutex_);
        if (listener_stop_ && listener_stop_->IsSet())
            entry->closed.Set();  // Stop came between accept and here
        clients_.push_back(entry);
    }
    // The entry (and its event descriptor) goes when the client does, not when the server stops.
    struct Leaving {
        TcpLineServer& server;
        const std::shared_ptr<Client>& entry;
        ~Leaving() {
            std::lock_guard lock(server.mutex_);
            std::erase(server.clients_, entry);
        }
    } leaving{*this, entry};
    LineReader reader;
    std::string line;
    try {
        while (reader.Read(client.Get(), entry->closed, kNoTimeout, line) == IoResult::Done) {
            core::Log(fmt::format(fmt::runtime(texts::kServerLineLogFormat), line));
            if (on_message_)
                on_message_(line, remote);
            if (WriteLine(client.Get(), line, entry->closed, kEchoWriteTimeout) != IoResult::Done)
                break;
        }
    } catch (const std::system_error&) {
        // The connection failed: this client is done.
    } catch (...) {
        core::Log(texts::kServerClientGoneLog);
        throw;  // the descriptor closes on the way out
    }
    core::Log(texts::kServerClientGoneLog);
}

void TcpLineServer::Stop() {
    core::Log(texts::kServerStopLog);
    std::lock_guard lock(mutex_);
    if (!is_running_.exchange(false))
        return;
    for (auto& client : clients_)
        client->closed.Set();
    clients_.clear();
    if (listener_stop_)
        listener_stop_->Set();
    // The descriptor itself closes when Start, which still polls it, has left.
}

}  // namespace exhibra::peerlink

// The serving end of the echoed line exchange: reports every line it reads and echoes it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peerlink/end_point.h"
#include "peerlink/socket.h"

namespace exhibra::peerlink {

class TcpLineServer {
  public:
    using MessageCallback =
        std::function<void(const std::string& line, const std::optional<EndPoint>& from)>;

    explicit TcpLineServer(int port, uint32_t bind_address = INADDR_ANY);
    ~TcpLineServer();
    TcpLineServer(const TcpLineServer&) = delete;
    TcpLineServer& operator=(const TcpLineServer&) = delete;

    // Blocks: accepts and serves one client after the other on the calling thread, until Stop
    // (or a failing accept) ends it; then returns normally. A port that cannot be bound throws
    // std::system_error.
    void Start();
    // Serves one connection until the client closes it; OnMessage runs before each echo.
    void HandleClient(Fd client, const std::optional<EndPoint>& remote);
    // From another thread: closes every client and the listener, which ends Start.
    void Stop();

    // Set before Start; the serving thread reads it without a lock.
    void SetOnMessage(MessageCallback callback) { on_message_ = std::move(callback); }
    bool IsRunning() const { return is_running_; }
    void SetIsRunning(bool running) { is_running_ = running; }
    int Port() const { return port_; }

  private:
    struct Client;

    const int port_;
    const uint32_t bind_address_;
    MessageCallback on_message_;
    std::atomic<bool> is_running_{false};
    std::mutex mutex_;  // listener and clients
    std::shared_ptr<WakeFlag> listener_stop_;
    Fd listener_;
    std::vector<std::shared_ptr<Client>> clients_;
};

}  // namespace exhibra::peerlink

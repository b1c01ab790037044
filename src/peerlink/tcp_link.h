// The client end of the echoed line exchange: queued lines leave only once the peer echoed them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peerlink/end_point.h"

namespace exhibra::peerlink {

// Time-outs, so that a silent peer cannot hold a connection attempt or a command for ever:
// - connect: kDefaultConnectTimeout (3 s); the mirroring session sets it to its options'
//   Timeout (1 s in the application);
// - echo wait (and a write that cannot proceed): kDefaultEchoTimeout (3 s), about the period of
//   the application's command timer, so a dead link is noticed by the next command.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kDefaultEchoTimeout{3000};

// Connect and Flush run one at a time under the link's own lock; Enqueue and Disconnect do not
// take it, so Disconnect (or Close) makes a blocked connect or flush fail at once. Failures of
// the connection and of the exchange are reported as LinkException. A connection whose exchange
// failed is reset and released at once: what it had not sent is dropped, never delivered late.
class TcpLink {
  public:
    TcpLink();
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Up to MaxAttempts attempts without pause; throws LinkException when the last attempt
    // fails to connect, std::logic_error when there is no RemoteEndPoint.
    void Connect();
    // Exchanges every queued line; the line that fails and all later ones stay queued. The whole
    // call, waiting for the link's lock included, takes at most EchoTimeout; a lock still held
    // by another connect or flush then fails it.
    void Flush();
    void Enqueue(std::string line);
    // Closes the connection; ignores failures; keeps RemoteEndPoint and the queue.
    void Disconnect();
    // Disconnects for good: every later Connect and Flush fails with LinkException at once.
    // The owner's stop uses it so that an attempt racing with the stop cannot block.
    void Close();

    std::optional<EndPoint> RemoteEndPoint() const;
    void SetRemoteEndPoint(std::optional<EndPoint> end_point);
    int32_t MaxAttempts() const { return max_attempts_; }
    void SetMaxAttempts(int32_t attempts) { max_attempts_ = attempts; }
    int32_t AttemptCount() const { return attempt_count_; }
    std::chrono::milliseconds ConnectTimeout() const { return connect_timeout_.load(); }
    void SetConnectTimeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }
    std::chrono::milliseconds EchoTimeout() const { return echo_timeout_.load(); }
    void SetEchoTimeout(std::chrono::milliseconds timeout) { echo_timeout_ = timeout; }
    bool IsConnected() const;
    std::vector<std::string> QueuedLines() const;  // a copy of the outbox, oldest first

  private:
    struct Connection;
    std::shared_ptr<Connection> NewConnection();
    std::shared_ptr<Connection> CurrentConnection() const;
    void ConnectOnce(Connection& connection, const EndPoint& remote);
    void ExchangeAll(Connection& connection, std::chrono::steady_clock::time_point deadline);
    void Abandon(const std::shared_ptr<Connection>& connection);

    // A lock that a flush can give up waiting for. (std::timed_mutex's timed wait is invisible
    // to the thread sanitizer, which then reports every unlock after it.)
    class ExchangeLock {
      public:
        void lock();
        void unlock();
        bool try_lock_until(std::chrono::steady_clock::time_point deadline);

      private:
        std::mutex mutex_;
        std::condition_variable free_;
        bool held_ = false;
    };
    ExchangeLock exchange_mutex_;  // Connect and Flush
    mutable std::mutex client_mutex_;
    std::shared_ptr<Connection> client_;
    std::optional<EndPoint> remote_end_point_;
    bool closed_ = false;

    mutable std::mutex outbox_mutex_;
    std::deque<std::string> outbox_;

    std::atomic<int32_t> max_attempts_{3};
    std::atomic<int32_t> attempt_count_{0};
    std::atomic<std::chrono::milliseconds> connect_timeout_{kDefaultConnectTimeout};
    std::atomic<std::chrono::milliseconds> echo_timeout_{kDefaultEchoTimeout};
};

}  // namespace exhibra::peerlink

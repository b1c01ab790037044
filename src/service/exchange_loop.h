// Inside the HTTP layer: the one way exchanges are driven on a libcurl multi handle, shared by
// the blocking client and the transfer loop.
#pragma once

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "service/http_exchange.h"

namespace exhibra::service::detail {

// A multi handle, the exchanges running on it and the sockets curl opened for it. A turn
// (Step) lets curl perform and ends every exchange that finished, that has gone its idle time
// without a byte (every byte the socket received counts, a piece of a header line too), or that
// a cancel ended; Wait sleeps until curl, a wake-up or the nearest idle deadline needs the loop.
// Only the thread running the loop uses it, but for the cancel's wake-up.
class ExchangeLoop {
  public:
    // At most `max_connections` connections are kept open when idle.
    explicit ExchangeLoop(long max_connections);
    // Closes every connection.
    ~ExchangeLoop();
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

    CURLM* Multi() const { return multi_; }
    bool Empty() const { return running_.empty(); }

    // Starts the exchange on its handle; a failure throws HttpError and leaves nothing behind.
    void Add(PreparedExchange& exchange);
    // Each exchange that ended in this turn, with curl's result (a CURLcode), out of the loop.
    // The nearest idle deadline of those still running goes to `next`.
    using Ended = std::vector<std::pair<PreparedExchange*, int>>;
    Ended Step(Clock::time_point& next);
    // Every exchange still running, ended as cancelled and out of the loop.
    Ended CancelAll();
    void Wait(Clock::time_point next);

    // Runs one exchange to its end on this loop, unless transfers are cancelled; curl's result.
    CURLcode Run(PreparedExchange& exchange);

  private:
    struct Running {
        ExchangeLoop* loop;
        PreparedExchange* exchange;
        curl_socket_t socket = CURL_SOCKET_BAD;  // once known: the connection it sends on
    };
    struct Socket {
        // The exchanges sending on it (several when curl multiplexes); none: kept idle.
        std::vector<const PreparedExchange*> users;
        int local_port = 0;  // zero until looked up
        int peer_port = 0;
        bool watched = true;  // while idle, for its end
        bool UsedBy(const PreparedExchange* exchange) const {
            return std::find(users.begin(), users.end(), exchange) != users.end();
        }
    };

    static curl_socket_t OpenSocket(void* running, curlsocktype purpose, curl_sockaddr* address);
    static int CloseSocket(void* loop, curl_socket_t socket);
    static int BeforeRequest(void* running, char* peer_ip, char* local_ip, int peer_port,
                             int local_port);
    // The exchange no longer uses the socket; with no other user, the socket is idle.
    static void Leave(Socket& socket, const PreparedExchange* exchange);
    // When the exchange's socket last received a byte, as the kernel counts.
    void ReadArrival(Running& running);

    void Remove(Running& running, CURLcode code, Ended& ended);
    // Sockets on which anything came while no exchange used them (the server's end, its close
    // alert, a last answer) are shut at once, so that nothing waits half-closed until curl
    // looks at the connection again.
    void ReleaseClosed();

    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<Running>> running_;
    std::map<curl_socket_t, Socket> sockets_;  // every socket curl has open on this loop
    std::vector<curl_waitfd> watched_;         // the idle ones, in the wait under way
};

}  // namespace exhibra::service::detail

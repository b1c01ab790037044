/*
 * Drives HTTP exchanges over one curl multi handle and keeps its own record of the sockets behind
 * them. Add hooks an exchange into curl's socket and pre-request callbacks, Step moves transfers
 * on and collects those that finished, were cancelled or stayed idle too long, and Wait sleeps
 * until there is something to do. The socket record tells which exchanges use a connection, so
 * that idle ones can be watched and shut once the server speaks on them. Run ties these together
 * for a single exchange.
 */
#include "service/exchange_loop.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "service/transfer_cancel.h"

namespace exhibra::service::detail {
namespace {

// Gives the port in host order, and 0 for a family without ports; BeforeRequest also reads a local
// port of 0 as "not looked up yet".
int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

}  // namespace

ExchangeLoop::ExchangeLoop(long max_connections) {
    GlobalInit();
    multi_ = curl_multi_init();
    if (multi_ == nullptr)
        throw HttpError("cannot create an HTTP loop");
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, max_connections);
}

// The handles leave the multi handle before it is cleaned up, so the exchanges still running must
// outlive the loop.
ExchangeLoop::~ExchangeLoop() {
    for (auto& running : running_)
        curl_multi_remove_handle(multi_, running->exchange->Handle());
    // Closes the connections through CloseSocket, while the sockets' record still stands.
    curl_multi_cleanup(multi_);
}

// Records the new socket under its first user. SOCK_CLOEXEC keeps it from being inherited by
// programs this process starts.
curl_socket_t ExchangeLoop::OpenSocket(void* data, curlsocktype, curl_sockaddr* address) {
    auto& running = *static_cast<Running*>(data);
    const curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket == CURL_SOCKET_BAD)
        return CURL_SOCKET_BAD;
    running.loop->sockets_[socket] = Socket{.users = {running.exchange}};
    running.socket = socket;
    return socket;
}

// Gets the loop rather than a Running, since a kept connection can outlive the exchange that
// opened it. The record goes before the descriptor is closed, as the system may hand out the same
// number again right after.
int ExchangeLoop::CloseSocket(void* data, curl_socket_t socket) {
    static_cast<ExchangeLoop*>(data)->sockets_.erase(socket);
    return ::close(socket);
}

// Curl names the connection only by its addresses here: its socket is the one with both ports.
// The exchange is on that connection alone from now on: one it used before (a redirect's first
// host) is idle once no other exchange uses it, and watched again.
int ExchangeLoop::BeforeRequest(void* data, char*, char*, int peer_port, int local_port) {
    auto& running = *static_cast<Running*>(data);
    for (auto& [socket, known] : running.loop->sockets_) {
        // The ports are looked up once per socket and stored only when both calls succeed; a
        // socket not yet connected fails getpeername and is tried again at a later request.
        if (known.local_port == 0) {
            sockaddr_storage local{};
            sockaddr_storage peer{};
            socklen_t length = sizeof local;
            if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
                continue;
            length = sizeof peer;
            if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
                continue;
            known.local_port = PortOf(local);
            known.peer_port = PortOf(peer);
        }
        // With local port 50312 and peer port 443, only the socket holding both matches; a second
        // connection to 443 has another local port and falls to the other branch.
        if (known.local_port == local_port && known.peer_port == peer_port) {
            if (!known.UsedBy(running.exchange))
                known.users.push_back(running.exchange);
            running.socket = socket;
        } else {
            running.loop->Leave(known, running.exchange);
        }
    }
    return CURL_PREREQFUNC_OK;
}

// Watching starts only when this call removed the last user. A socket the exchange never used is
// left as it was, so one that ReleaseClosed has shut is not watched again by mistake.
void ExchangeLoop::Leave(Socket& socket, const PreparedExchange* exchange) {
    if (std::erase(socket.users, exchange) > 0 && socket.users.empty())
        socket.watched = true;
}

void ExchangeLoop::Add(PreparedExchange& exchange) {
    // Allocated on its own because curl keeps the raw pointer: the address must hold while
    // running_ grows or loses other entries.
    auto running = std::make_unique<Running>(Running{this, &exchange});
    CURL* curl = exchange.Handle();
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, running.get());
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &BeforeRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, running.get());
    if (const CURLMcode added = curl_multi_add_handle(multi_, curl); added != CURLM_OK)
        throw HttpError(std::string("cannot start the transfer: ") + curl_multi_strerror(added));
    running_.push_back(std::move(running));
}

// Detaches an exchange and notes its result but leaves its entry in running_, which the caller
// must erase afterwards; this lets CancelAll call it while iterating.
void ExchangeLoop::Remove(Running& running, CURLcode code, Ended& ended) {
    CURL* curl = running.exchange->Handle();
    curl_multi_remove_handle(multi_, curl);
    // Both callbacks pointed at the Running that is about to be destroyed, while the curl handle
    // lives on with the exchange.
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);
    // Its connection, when curl keeps it, waits idle for the next exchange.
    if (const auto found = sockets_.find(running.socket); found != sockets_.end())
        Leave(found->second, running.exchange);
    ended.emplace_back(running.exchange, code);
}

// Asks the kernel when data last came in on the exchange's socket: a tcpi_last_data_recv of 1200
// puts the arrival 1.2 seconds ago. If the socket is gone, belongs to others or cannot be asked,
// the exchange keeps the deadline it had.
void ExchangeLoop::ReadArrival(Running& running) {
    const auto found = sockets_.find(running.socket);
    if (found == sockets_.end() || !found->second.UsedBy(running.exchange))
        return;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(running.socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return;
    running.exchange->ArrivedAt(Clock::now() - std::chrono::milliseconds(info.tcpi_last_data_recv));
}

// Never blocks for traffic; it sets next to the earliest idle deadline still ahead, or to the
// maximum when there is none, for Wait to sleep on.
ExchangeLoop::Ended ExchangeLoop::Step(Clock::time_point& next) {
    Ended ended;
    int active = 0;
    curl_multi_perform(multi_, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Handle and result are copied out first, because removing the handle from the multi
        // handle invalidates the message.
        CURL* curl = message->easy_handle;
        const CURLcode code = message->data.result;
        const auto found = std::find_if(running_.begin(), running_.end(), [curl](const auto& r) {
            return r->exchange->Handle() == curl;
        });
        if (found == running_.end())
            continue;
        Remove(**found, code, ended);
        running_.erase(found);
    }
    // Checked after the finished transfers are collected, so those keep their real result and only
    // the rest are reported as cancelled.
    if (TransfersCancelled()) {
        Ended cancelled = CancelAll();
        ended.insert(ended.end(), cancelled.begin(), cancelled.end());
        next = Clock::time_point::max();
        return ended;
    }
    const auto now = Clock::now();
    next = Clock::time_point::max();
    for (auto it = running_.begin(); it != running_.end();) {
        PreparedExchange& exchange = *(*it)->exchange;
        // A deadline that seems past is checked against the kernel's arrival time before the
        // exchange is given up, then read again below, as ReadArrival may have moved it.
        if (exchange.IdleDeadline() <= now)
            ReadArrival(**it);
        if (const auto deadline = exchange.IdleDeadline(); deadline > now) {
            // Of deadlines 8 and 3 seconds away, next ends up as the one 3 seconds away.
            next = std::min(next, deadline);
            ++it;
            continue;
        }
        exchange.MarkIdle();
        Remove(**it, CURLE_OPERATION_TIMEDOUT, ended);
        it = running_.erase(it);
    }
    return ended;
}

// Each exchange is marked before it is reported, and the entries are freed together at the end,
// once no callback data points at them.
ExchangeLoop::Ended ExchangeLoop::CancelAll() {
    Ended ended;
    for (auto& running : running_) {
        running->exchange->MarkCancelled();
        Remove(*running, CURLE_ABORTED_BY_CALLBACK, ended);
    }
    running_.clear();
    return ended;
}

// Curl polls the sockets of its transfers itself; only the idle, watched ones are added here. The
// list is rebuilt each time, with revents at 0, so ReleaseClosed sees only what this poll
// reported.
void ExchangeLoop::Wait(Clock::time_point next) {
    watched_.clear();
    for (const auto& [socket, known] : sockets_) {
        if (known.users.empty() && known.watched)
            watched_.push_back({socket, CURL_WAIT_POLLIN, 0});
    }
    curl_multi_poll(multi_, watched_.data(), static_cast<unsigned>(watched_.size()),
                    PollTimeout(next, Clock::now()), nullptr);
    ReleaseClosed();
}

// Turning watched off matters as much as the shutdown: a shut socket stays readable, and Wait
// would return at once, over and over, until curl closes it.
void ExchangeLoop::ReleaseClosed() {
    for (const curl_waitfd& fd : watched_) {
        if (fd.revents == 0)
            continue;
        const auto found = sockets_.find(fd.fd);
        if (found == sockets_.end() || !found->second.users.empty())
            continue;
        // An idle HTTP/1.1 connection has nothing to say: whatever comes on it (the end, a
        // TLS close alert, a server's 408) says the server is done with it, and curl would not
        // reuse it. Shut here, so that nothing waits half-closed; curl lets the descriptor go
        // when it next looks. (A hang-up comes readable too: TCP sets both.)
        found->second.watched = false;
        ::shutdown(fd.fd, SHUT_RDWR);
    }
}

// Meant for a loop with no other exchange on it, since it returns the first result Step reports. A
// cancel before the start throws CancelledError; a later one comes back as
// CURLE_ABORTED_BY_CALLBACK.
CURLcode ExchangeLoop::Run(PreparedExchange& exchange) {
    RegisterWaker(multi_);
    // Unregisters on every way out, including the exceptions thrown below.
    struct Unregister {
        CURLM* multi;
        ~Unregister() { UnregisterWaker(multi); }
    } unregister{multi_};
    // Tested only after the waker is registered, so a cancel that comes after this test finds the
    // loop already registered.
    if (TransfersCancelled())
        throw CancelledError();
    Add(exchange);
    for (;;) {
        auto next = Clock::time_point::max();
        const Ended ended = Step(next);
        if (!ended.empty())
            return static_cast<CURLcode>(ended.front().second);
        Wait(next);
    }
}

}  // namespace exhibra::service::detail

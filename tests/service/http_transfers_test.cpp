// The transfer loop's cancel, its bound per host and its stop, and the idle time-out of both
// clients. (Many exchanges at once are shown by the store's syncs.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection_states.h"
#include "core/log.h"
#include "loopback_server.h"
#include "service/http_client.h"
#include "service/http_transfers.h"
#include "service/texts.h"
#include "tls_identity.h"

namespace exhibra::service {
namespace {

using testing::ConnectionsTo;
using testing::kCloseWait;
using testing::kEstablished;
using testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Held-back answers: a handler waits here until the test lets it go (at the latest when the
// gate goes, which must be before the server's stop waits for its handlers).
class Gate {
  public:
    ~Gate() { Open(); }
    void Arrive() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_ || passes_ > 0; });
        if (!open_ && passes_ > 0)
            --passes_;
    }
    // Lets one held answer go.
    void LetOne() {
        std::lock_guard lock(mutex_);
        ++passes_;
        changed_.notify_all();
    }
    bool WaitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= count; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    int passes_ = 0;
    bool open_ = false;
};

// The outcome of one exchange on the transfer loop, waited for.
class Outcome {
  public:
    HttpTransfers::Completion Completion() {
        return [this](HttpResponse response, std::exception_ptr failure) {
            std::lock_guard lock(mutex_);
            response_ = std::move(response);
            failure_ = failure;
            done_ = true;
            changed_.notify_all();
        };
    }
    // The body, or nullopt when the exchange failed.
    std::optional<std::string> Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        if (failure_)
            return std::nullopt;
        return response_.body;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    HttpResponse response_;
    std::exception_ptr failure_;
};

// Routes: /held answers "held" once the gate lets it go, /file "the file" at once.
void ServeHeld(LoopbackServer& server, Gate& gate) {
    server.Get("/held", [&gate](const httplib::Request&, httplib::Response& r) {
        gate.Arrive();
        r.set_content("held", "text/plain");
    });
}
void ServeFile(LoopbackServer& server) {
    server.Get("/file", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("the file", "text/plain");
    });
}

HttpRequest Get(const std::string& url) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    return request;
}

TEST(HttpTransfers, ACancelEndsExchangesInFlightAndFailsLaterOnesUntilAllowed) {
    Gate gate;
    LoopbackServer server([&](LoopbackServer& s) {
        s.Get("/held", [&](const httplib::Request&, httplib::Response& r) {
            gate.Arrive();
            r.set_content("late", "text/plain");
        });
        ServeFile(s);
    });
    HttpTransfers transfers;
    Outcome held;
    transfers.Start(Get(server.BaseUrl() + "/held"), held.Completion());
    ASSERT_TRUE(gate.WaitForArrivals(1));
    CancelAllTransfers();
    // Ends while the server still holds its answer back.
    EXPECT_EQ(held.Wait(), std::nullopt);
    Outcome later;
    transfers.Start(Get(server.BaseUrl() + "/file"), later.Completion());
    EXPECT_EQ(later.Wait(), std::nullopt);
    AllowTransfers();
    Outcome allowed;
    transfers.Start(Get(server.BaseUrl() + "/file"), allowed.Completion());
    EXPECT_EQ(allowed.Wait(), "the file");
    gate.Open();
}

// One exchange after another reuses one handle: each goes as its own request says, whatever
// the one before it set.
TEST(HttpTransfers, AReusedHandleCarriesNothingOfTheExchangeBefore) {
    LoopbackServer server(ServeFile);
    HttpTransfers transfers;
    const auto exchange = [&](HttpRequest request) {
        Outcome outcome;
        transfers.Start(std::move(request), outcome.Completion());
        return outcome.Wait();
    };
    HttpRequest first = Get(server.BaseUrl() + "/file");
    first.headers.emplace_back("X-First", "1");
    EXPECT_EQ(exchange(first), "the file");
    EXPECT_EQ(exchange(Get(server.BaseUrl() + "/file")), "the file");
    HttpRequest head = Get(server.BaseUrl() + "/file");
    head.method = "HEAD";
    EXPECT_EQ(exchange(head), "");
    EXPECT_EQ(exchange(Get(server.BaseUrl() + "/file")), "the file");
    HttpRequest any_status = Get(server.BaseUrl() + "/missing");
    any_status.fail_on_error_status = false;
    EXPECT_NE(exchange(any_status), std::nullopt);
    EXPECT_EQ(exchange(Get(server.BaseUrl() + "/missing")), std::nullopt);

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 4u);  // /missing has no route, and no record
    EXPECT_TRUE(seen[0].headers.contains("X-First"));
    EXPECT_FALSE(seen[1].headers.contains("X-First"));
    EXPECT_EQ(seen[2].method, "HEAD");
    EXPECT_EQ(seen[3].method, "GET");
}

// --- Work beside a request ------------------------------------------------------------------

// The server answers only once the work beside the request has run: so it ran while the
// request waited, and before the completion, on the loop's thread.
TEST(HttpTransfers, WorkBesideARequestRunsWhileItWaitsAndBeforeItsCompletion) {
    std::mutex mutex;
    std::condition_variable changed;
    bool worked = false;
    bool server_saw_work = false;
    LoopbackServer server([&](LoopbackServer& s) {
        s.Get("/after-work", [&](const httplib::Request&, httplib::Response& r) {
            std::unique_lock lock(mutex);
            server_saw_work =
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return worked; });
            r.set_content("answer", "text/plain");
        });
    });
    HttpTransfers transfers;
    std::thread::id work_thread;
    std::thread::id completion_thread;
    bool worked_before_completion = false;
    Outcome outcome;
    const auto completion = outcome.Completion();
    transfers.Start(
        Get(server.BaseUrl() + "/after-work"),
        [&](HttpResponse response, std::exception_ptr failure) {
            {
                std::lock_guard lock(mutex);
                worked_before_completion = worked;
                completion_thread = std::this_thread::get_id();
            }
            completion(std::move(response), failure);
        },
        [&] {
            std::lock_guard lock(mutex);
            worked = true;
            work_thread = std::this_thread::get_id();
            changed.notify_all();
        });
    EXPECT_EQ(outcome.Wait(), "answer");
    std::lock_guard lock(mutex);
    EXPECT_TRUE(server_saw_work);
    EXPECT_TRUE(worked_before_completion);
    EXPECT_EQ(work_thread, completion_thread);
}

// An exchange that never began (refused before it went, or cancelled while it waited for its
// host's turn) has nothing to wait for: its work beside never runs; its completion does.
TEST(HttpTransfers, WorkBesideAnExchangeThatNeverBeganDoesNotRun) {
    Gate gate;
    LoopbackServer server([&](LoopbackServer& s) { ServeHeld(s, gate); });
    HttpTransfers transfers;
    std::atomic<int> worked{0};
    std::atomic<int> queued_worked{0};
    HttpRequest refused = Get(server.BaseUrl() + "/held");
    refused.headers.emplace_back("X-Split", "a\r\nInjected: 1");
    Outcome refused_outcome;
    transfers.Start(std::move(refused), refused_outcome.Completion(), [&] { ++worked; });
    EXPECT_EQ(refused_outcome.Wait(), std::nullopt);

    std::vector<std::unique_ptr<Outcome>> held;
    for (int i = 0; i < HttpTransfers::kMaxPerHost; ++i) {
        held.push_back(std::make_unique<Outcome>());
        transfers.Start(Get(server.BaseUrl() + "/held"), held.back()->Completion(),
                        [&] { ++worked; });
    }
    ASSERT_TRUE(gate.WaitForArrivals(HttpTransfers::kMaxPerHost));
    Outcome queued;
    transfers.Start(Get(server.BaseUrl() + "/held"), queued.Completion(), [&] { ++queued_worked; });
    CancelAllTransfers();
    EXPECT_EQ(queued.Wait(), std::nullopt);
    for (auto& outcome : held)
        EXPECT_EQ(outcome->Wait(), std::nullopt);
    AllowTransfers();
    gate.Open();
    EXPECT_EQ(worked.load(), HttpTransfers::kMaxPerHost);
    EXPECT_EQ(queued_worked.load(), 0);
}

TEST(HttpTransfers, WhatWorkBesideARequestThrowsIsLoggedAndTheExchangeGoesOn) {
    LoopbackServer server(ServeFile);
    HttpTransfers transfers;
    core::LogCapture log;
    Outcome outcome;
    transfers.Start(Get(server.BaseUrl() + "/file"), outcome.Completion(),
                    [] { throw std::runtime_error("beside"); });
    EXPECT_EQ(outcome.Wait(), "the file");
    EXPECT_EQ(log.Count(std::string(texts::kMeanwhileFailedPrefix) + "beside"), 1);
}

// --- The bound per host, and the stop ----------------------------------------------------------

TEST(HttpTransfers, AtMostSixGoToOneHostTheOthersWaitInOrderAndOtherHostsGoOn) {
    Gate gate;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    LoopbackServer busy([&](LoopbackServer& s) {
        ServeHeld(s, gate);
        s.Get(R"(/queued/(\d+))", [&](const httplib::Request& request, httplib::Response& r) {
            std::lock_guard lock(mutex);
            order.push_back(request.matches[1]);
            changed.notify_all();
            r.set_content("queued", "text/plain");
        });
    });
    LoopbackServer other([](LoopbackServer& s) { ServeFile(s); });
    HttpTransfers transfers;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    const auto start = [&](const std::string& url) {
        outcomes.push_back(std::make_unique<Outcome>());
        transfers.Start(Get(url), outcomes.back()->Completion());
    };
    for (int i = 0; i < HttpTransfers::kMaxPerHost; ++i)
        start(busy.BaseUrl() + "/held");
    ASSERT_TRUE(gate.WaitForArrivals(HttpTransfers::kMaxPerHost));
    for (int i = 0; i < 5; ++i)
        start(busy.BaseUrl() + "/queued/" + std::to_string(i));
    // Another host is not held up by the busy one.
    Outcome elsewhere;
    transfers.Start(Get(other.BaseUrl() + "/file"), elsewhere.Completion());
    EXPECT_EQ(elsewhere.Wait(), "the file");
    // The waiting ones never reached the server: they hold no connection.
    EXPECT_EQ(busy.Requests().size(), static_cast<size_t>(HttpTransfers::kMaxPerHost));
    // One place at a time: the waiting ones go in the order they were started.
    for (size_t i = 1; i <= 5; ++i) {
        gate.LetOne();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() == i; }));
    }
    gate.Open();
    for (auto& outcome : outcomes)
        EXPECT_NE(outcome->Wait(), std::nullopt);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

struct SpellingCase {
    const char* name;
    // The URLs of one held answer each, on the server at `port`.
    std::vector<std::string> (*urls)(int port);
};

void PrintTo(const SpellingCase& c, std::ostream* os) {
    *os << c.name;
}

class HostSpellings : public ::testing::TestWithParam<SpellingCase> {};

// However the URLs spell the host, one host gets six connections at once.
TEST_P(HostSpellings, StayAtSixAtOnce) {
    Gate gate;
    LoopbackServer busy([&](LoopbackServer& s) { ServeHeld(s, gate); });
    LoopbackServer other([](LoopbackServer& s) { ServeFile(s); });
    HttpTransfers transfers;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (const std::string& url : GetParam().urls(busy.Port())) {
        outcomes.push_back(std::make_unique<Outcome>());
        // Spellings curl reuses no connection across would otherwise wait for the server's
        // threads, each kept by an idle connection of another spelling.
        HttpRequest request = Get(url);
        request.headers.emplace_back("Connection", "close");
        transfers.Start(std::move(request), outcomes.back()->Completion());
    }
    ASSERT_TRUE(gate.WaitForArrivals(HttpTransfers::kMaxPerHost));
    // Started after all of them: by its end the loop has begun whatever it would begin.
    Outcome elsewhere;
    transfers.Start(Get(other.BaseUrl() + "/file"), elsewhere.Completion());
    EXPECT_EQ(elsewhere.Wait(), "the file");
    EXPECT_EQ(ConnectionsTo(busy.Port(), {kEstablished}), HttpTransfers::kMaxPerHost);
    EXPECT_EQ(busy.Requests().size(), static_cast<size_t>(HttpTransfers::kMaxPerHost));
    gate.Open();
    for (auto& outcome : outcomes)
        EXPECT_EQ(outcome->Wait(), "held");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostSpellings,
    ::testing::Values(SpellingCase{"TwentyUserNames",
                                   [](int port) {
                                       std::vector<std::string> urls;
                                       for (int i = 0; i < 20; ++i)
                                           urls.push_back("http://u" + std::to_string(i) +
                                                          "@127.0.0.1:" + std::to_string(port) +
                                                          "/held");
                                       return urls;
                                   }},
                      SpellingCase{"OneAddressWrittenSeveralWays",
                                   [](int port) {
                                       const std::string p = std::to_string(port);
                                       std::vector<std::string> urls;
                                       for (const std::string& host :
                                            {"http://127.0.0.1:" + p, "http://127.1:" + p,
                                             "http://2130706433:" + p,
                                             "http://[::ffff:127.0.0.1]:" + p,
                                             "http://[::FFFF:7f00:1]:" + p,
                                             "http://127.0.0.1:0" + p, "HTTP://127.0.0.1:" + p}) {
                                           for (int i = 0; i < 3; ++i)
                                               urls.push_back(host + "/held");
                                       }
                                       return urls;
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Exchanges of several hosts, all redirected to one: that one still has six connections at most.
TEST(HttpTransfers, RedirectsToOneHostFromSeveralStayAtSixConnections) {
    Gate gate;
    LoopbackServer target([&](LoopbackServer& s) { ServeHeld(s, gate); });
    const std::string moved_to = target.BaseUrl() + "/held";
    std::vector<std::unique_ptr<LoopbackServer>> firsts;
    for (int i = 0; i < 3; ++i) {
        firsts.push_back(std::make_unique<LoopbackServer>([&](LoopbackServer& s) {
            s.Get("/moved",
                  [&](const httplib::Request&, httplib::Response& r) { r.set_redirect(moved_to); });
        }));
    }
    HttpTransfers transfers;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (const auto& first : firsts) {
        for (int i = 0; i < HttpTransfers::kMaxPerHost; ++i) {
            outcomes.push_back(std::make_unique<Outcome>());
            transfers.Start(Get(first->BaseUrl() + "/moved"), outcomes.back()->Completion());
        }
    }
    ASSERT_TRUE(gate.WaitForArrivals(HttpTransfers::kMaxPerHost));
    const auto answered = [&] {
        size_t count = 0;
        for (const auto& first : firsts)
            count += first->Requests().size();
        return count;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (answered() < outcomes.size() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(answered(), outcomes.size());
    // Every redirect has been answered: for a while, nothing more reaches the busy host.
    int most = 0;
    const auto watched_until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < watched_until) {
        most = std::max(most, ConnectionsTo(target.Port(), {kEstablished}));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(most, HttpTransfers::kMaxPerHost);
    gate.Open();
    for (auto& outcome : outcomes)
        EXPECT_EQ(outcome->Wait(), "held");
}

// However the loop stops (exchanges in flight, waiting, or started by a completion meanwhile),
// each completion runs once, with a failure.
TEST(HttpTransfers, StoppingMidFlightCompletesEveryExchangeOnce) {
    Gate gate;
    LoopbackServer server([&](LoopbackServer& s) {
        s.Get("/held", [&](const httplib::Request&, httplib::Response& r) {
            gate.Arrive();
            r.set_content("late", "text/plain");
        });
    });
    constexpr int kStarted = HttpTransfers::kMaxPerHost + 4;
    std::mutex mutex;
    std::map<int, int> completions;  // by exchange, counting those completions start
    int failures = 0;
    {
        auto transfers = std::make_unique<HttpTransfers>();
        HttpTransfers* loop = transfers.get();
        std::function<HttpTransfers::Completion(int)> completion = [&](int id) {
            return [&, id](HttpResponse, std::exception_ptr failure) {
                {
                    std::lock_guard lock(mutex);
                    ++completions[id];
                    failures += failure ? 1 : 0;
                }
                // The first generation starts another exchange as the loop stops.
                if (id < kStarted)
                    loop->Start(Get(server.BaseUrl() + "/held"), completion(id + kStarted));
            };
        };
        for (int id = 0; id < kStarted; ++id)
            transfers->Start(Get(server.BaseUrl() + "/held"), completion(id));
        ASSERT_TRUE(gate.WaitForArrivals(HttpTransfers::kMaxPerHost));
        transfers.reset();
    }
    gate.Open();
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions.size(), static_cast<size_t>(2 * kStarted));
    for (const auto& [id, count] : completions)
        EXPECT_EQ(count, 1) << id;
    EXPECT_EQ(failures, 2 * kStarted);
}

// --- Idle time-out, the same rule in the blocking client and the transfer loop ------------------

constexpr auto kIdle = std::chrono::milliseconds(1000);
constexpr HttpOptions kIdleOptions{.connect_timeout = kIdle,
                                   .total_timeout = {},
                                   .idle_timeout = kIdle,
                                   .max_redirects = 0,
                                   .max_body_bytes = 0};

struct IdleCase {
    const char* name;
    int pieces;        // of 9 bytes each; -1: not even the status line comes
    int gap_ms;        // before each piece
    bool then_silent;  // the server then sends nothing more (its answer is 1 KiB long)
};

void PrintTo(const IdleCase& c, std::ostream* os) {
    *os << c.name;
}

// The body, or nullopt on a failure; on the transfer loop or through the blocking client.
std::optional<std::string> Fetch(const HttpRequest& request, const HttpOptions& options,
                                 bool on_loop) {
    if (on_loop) {
        HttpTransfers transfers(options);
        Outcome outcome;
        transfers.Start(request, outcome.Completion());
        return outcome.Wait();
    }
    try {
        return HttpClient(options).Send(request);
    } catch (const HttpError&) {
        return std::nullopt;
    }
}

class IdleTimeOut : public ::testing::TestWithParam<std::tuple<IdleCase, bool>> {};

TEST_P(IdleTimeOut, EndsAnExchangeOnlyWhenNothingArrivesForItsLength) {
    const IdleCase& c = std::get<0>(GetParam());
    const bool on_loop = std::get<1>(GetParam());
    Gate gate;
    const size_t length = c.then_silent ? 1024 : static_cast<size_t>(c.pieces) * 9;
    LoopbackServer server([&](LoopbackServer& s) {
        s.Get("/media", [&](const httplib::Request&, httplib::Response& r) {
            if (c.pieces < 0) {
                gate.Arrive();
                r.set_content("late", "text/plain");
                return;
            }
            r.set_content_provider(
                length, "application/octet-stream",
                [&](size_t offset, size_t, httplib::DataSink& sink) {
                    const int sent = static_cast<int>(offset / 9);
                    if (sent == c.pieces) {
                        gate.Arrive();
                        return false;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
                    return sink.write("123456789", 9);
                });
        });
    });
    const HttpRequest request = Get(server.BaseUrl() + "/media");
    const auto start = Clock::now();
    const std::optional<std::string> body = Fetch(request, kIdleOptions, on_loop);
    const auto took = Clock::now() - start;
    gate.Open();
    if (c.then_silent) {
        EXPECT_EQ(body, std::nullopt);
        // Its pieces, then the time-out; never before it.
        const auto sending = std::chrono::milliseconds(std::max(c.pieces, 0) * c.gap_ms);
        EXPECT_GE(took, sending + kIdle);
        EXPECT_LT(took, sending + 4 * kIdle);
    } else {
        std::string expected;
        for (int i = 0; i < c.pieces; ++i)
            expected += "123456789";
        EXPECT_EQ(body, expected);
        EXPECT_GT(took, 2 * kIdle);  // longer than the time-out as a whole, far below 1 KiB/s
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleTimeOut,
    ::testing::Combine(::testing::Values(IdleCase{"SteadyTrickleCompletes", 30, 100, false},
                                         IdleCase{"PausesJustShortOfItComplete", 4, 700, false},
                                         IdleCase{"SilenceAfterPiecesEnds", 3, 100, true},
                                         IdleCase{"SilenceAfterTheHeadersEnds", 0, 0, true},
                                         IdleCase{"SilenceBeforeTheAnswerEnds", -1, 0, true}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "OnTheLoop" : "Blocking");
    });

// A server that sends one answer in the given pieces, each after its pause, on a socket of its
// own (the library server writes a header line whole).
class PiecemealServer {
  public:
    struct Piece {
        std::chrono::milliseconds pause;
        std::string bytes;
    };
    explicit PiecemealServer(std::vector<Piece> pieces) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, pieces = std::move(pieces)] {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(connection, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            for (const Piece& piece : pieces) {
                std::this_thread::sleep_for(piece.pause);
                if (::write(connection, piece.bytes.data(), piece.bytes.size()) < 0)
                    break;
            }
            ::close(connection);
        });
    }
    ~PiecemealServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Bytes count as they come, not as whole lines: a header line that takes longer than the idle
// time, its pieces never that far apart, is no silence.
TEST(IdleTimeOutOfAHeader, ALineTricklingInPiecesCompletes) {
    for (const bool on_loop : {false, true}) {
        SCOPED_TRACE(on_loop ? "on the loop" : "blocking");
        using std::chrono::milliseconds;
        const milliseconds gap = kIdle * 6 / 10;
        PiecemealServer server({{milliseconds(0), "HTTP/1.1 200 OK\r\nX-Slow: "},
                                {gap, "a"},
                                {gap, "b"},
                                {gap, "c"},
                                {gap, "\r\nContent-Length: 2\r\n\r\nok"}});
        EXPECT_EQ(Fetch(Get(server.Url()), kIdleOptions, on_loop), "ok");
    }
}

// --- Idle connections the server ends ---------------------------------------------------------

// Waits until the server has ended this process's connections to `port`, then gives the client
// a second to let its side go: none may stay half-closed.
void ExpectLetGoWithinASecond(int port) {
    const auto closed_by = Clock::now() + std::chrono::seconds(10);
    while (ConnectionsTo(port, {kEstablished}) > 0 && Clock::now() < closed_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ConnectionsTo(port, {kEstablished}), 0) << "the server kept its connections";
    const auto let_go_by = Clock::now() + std::chrono::seconds(1);
    while (ConnectionsTo(port, {kCloseWait}) > 0 && Clock::now() < let_go_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ConnectionsTo(port, {kCloseWait}), 0);
}

// Some servers answer an idle connection's time-out with a 408 before they close it.
TEST(IdleConnectionEnd, AfterA408IsLetGo) {
    using std::chrono::milliseconds;
    PiecemealServer server(
        {{milliseconds(0), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         {milliseconds(200),
          "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"}});
    HttpTransfers transfers;
    Outcome outcome;
    transfers.Start(Get(server.Url()), outcome.Completion());
    EXPECT_EQ(outcome.Wait(), "ok");
    ExpectLetGoWithinASecond(server.Port());
}

// Every TLS server says goodbye with a close alert before its end.
TEST(IdleConnectionEnd, AfterATlsCloseAlertIsLetGo) {
    const testing::TlsIdentity identity;
    LoopbackServer server(
        [](LoopbackServer& s) {
            s.EndIdleConnectionsAfter(std::chrono::seconds(1));
            ServeFile(s);
        },
        LoopbackServer::Tls{identity.Certificate(), identity.Key()});
    HttpTransfers transfers(HttpOptions{.trusted_pem = identity.CertificatePem()});
    Outcome outcome;
    transfers.Start(Get(server.BaseUrl() + "/file"), outcome.Completion());
    EXPECT_EQ(outcome.Wait(), "the file");
    ExpectLetGoWithinASecond(server.Port());
}

// An exchange redirected elsewhere has left its first connection, which is idle from then on.
TEST(IdleConnectionEnd, AfterARedirectToAnotherHostBothAreLetGo) {
    LoopbackServer target([](LoopbackServer& s) {
        s.EndIdleConnectionsAfter(std::chrono::seconds(1));
        ServeFile(s);
    });
    const std::string moved_to = target.BaseUrl() + "/file";
    LoopbackServer first([&](LoopbackServer& s) {
        s.EndIdleConnectionsAfter(std::chrono::seconds(1));
        s.Get("/moved",
              [&](const httplib::Request&, httplib::Response& r) { r.set_redirect(moved_to); });
    });
    HttpTransfers transfers;
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 0; i < 8; ++i) {
        outcomes.push_back(std::make_unique<Outcome>());
        transfers.Start(Get(first.BaseUrl() + "/moved"), outcomes.back()->Completion());
    }
    for (auto& outcome : outcomes)
        EXPECT_EQ(outcome->Wait(), "the file");
    ExpectLetGoWithinASecond(first.Port());
    ExpectLetGoWithinASecond(target.Port());
}

}  // namespace
}  // namespace exhibra::service

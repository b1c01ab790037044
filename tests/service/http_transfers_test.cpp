// The transfer loop's cancel, and the idle time-out of both clients. (Many exchanges at once are
// shown by the store's syncs, whose test server answers forty connections at once.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "service/http_client.h"
#include "service/http_transfers.h"

namespace exhibra::service {
namespace {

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
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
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
        s.Get("/file", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("the file", "text/plain");
        });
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

// --- Idle time-out, the same rule in the blocking client and the transfer loop ------------------

constexpr auto kIdle = std::chrono::milliseconds(1000);

struct IdleCase {
    const char* name;
    int pieces;        // of 9 bytes each; -1: not even the status line comes
    int gap_ms;        // before each piece
    bool then_silent;  // the server then sends nothing more (its answer is 1 KiB long)
};

void PrintTo(const IdleCase& c, std::ostream* os) {
    *os << c.name;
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
    const HttpOptions options{.connect_timeout = kIdle,
                              .total_timeout = {},
                              .idle_timeout = kIdle,
                              .max_redirects = 0,
                              .max_body_bytes = 0};
    const HttpRequest request = Get(server.BaseUrl() + "/media");
    const auto start = Clock::now();
    std::optional<std::string> body;
    if (on_loop) {
        HttpTransfers transfers(options);
        Outcome outcome;
        transfers.Start(request, outcome.Completion());
        body = outcome.Wait();
    } else {
        try {
            body = HttpClient(options).Send(request);
        } catch (const HttpError&) {
        }
    }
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

}  // namespace
}  // namespace exhibra::service

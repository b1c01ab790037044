// The HTTP facility's own answers: HEAD, response headers, redirects not followed, any status
// returned, and bodies streamed to a sink.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "service/http_client.h"

namespace exhibra::service {
namespace {

using testing::LoopbackServer;

// Tue, 14 Nov 2023 22:13:20 GMT
constexpr std::time_t kStamp = 1'700'000'000;
// Must name the same second as kStamp: the server sends this text and the cases expect that number
// back.
constexpr const char* kStampText = "Tue, 14 Nov 2023 22:13:20 GMT";

// Serves /file (a body, Last-Modified and a header of its own), /moved (a redirect to /file)
// and /gone (a 404 with a body).
class HttpClientTest : public ::testing::Test {
  protected:
    // The two X-Exhibit values differ on purpose, so a test can tell whose headers it was given.
    // /moved sends no Last-Modified, which is why the case that stops there expects none.
    void SetUp() override {
        server_.Get("/file", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("Last-Modified", kStampText);
            r.set_header("X-Exhibit", "final");
            r.set_content("the file", "application/octet-stream");
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("X-Exhibit", "redirect");
            r.set_redirect("/file", 302);
        });
        server_.Get("/gone", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content("no such exhibit", "text/plain");
        });
    }
    // Sets the method and URL and leaves the other fields at their defaults. Tests lean on those,
    // for instance on an error status being thrown.
    HttpRequest Request(std::string method, const std::string& path) const {
        HttpRequest request;
        request.method = std::move(method);
        request.url = server_.BaseUrl() + path;
        return request;
    }

    // Declared before the client, so it is destroyed after it: the client is gone before the
    // server stops.
    LoopbackServer server_;
    HttpClient client_;
};

// The cases fill this in by position, so a field added or moved here must be added or moved in
// each of them. Two neighbouring flags swapped by mistake would still compile.
struct ExchangeCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::string method;
    std::string path;
    bool follow_redirects;
    bool fail_on_error_status;
    long status;
    std::string status_text;
    std::string body;
    // X-Exhibit of the response returned, "" when it has none.
    std::string exhibit;
    std::optional<std::time_t> last_modified;
    // Shows what went over the wire, which the response alone cannot: whether a redirect led to a
    // second request, and with which method.
    std::vector<std::string> served;  // "METHOD path" in order
};

// GoogleTest finds this by argument-dependent lookup and prints the name when a case fails, in
// place of a dump of the object's bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpExchange : public HttpClientTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(HttpExchange, ReturnsTheFinalResponseWithItsHeaders) {
    // The body is the same for all cases, with the expectations taken from the parameter. For
    // "RedirectFollowed", GET /moved answers 302 and GET /file follows, so the expected status is
    // 200, X-Exhibit is "final" and two requests are listed.
    const ExchangeCase& c = GetParam();
    HttpRequest request = Request(c.method, c.path);
    request.follow_redirects = c.follow_redirects;
    request.fail_on_error_status = c.fail_on_error_status;
    const HttpResponse response = client_.Exchange(request);

    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.status_text, c.status_text);
    EXPECT_EQ(response.body, c.body);
    // Names compare without regard to case; a redirect's own headers do not leak through.
    EXPECT_EQ(response.Header("x-EXHIBIT").value_or(""), c.exhibit);
    EXPECT_EQ(response.last_modified, c.last_modified);
    std::vector<std::string> served;
    // The server's own record, compared whole and in order, so an extra or repeated request fails
    // the case too.
    for (const auto& seen : server_.Requests())
        served.push_back(seen.method + " " + seen.path);
    EXPECT_EQ(served, c.served);
}

// "HeadRedirectFollowed" pins that HEAD stays HEAD on the second request. "RedirectIsTheAnswer"
// leaves fail_on_error_status on and still expects a 302 back, so a redirect does not count as an
// error status.
INSTANTIATE_TEST_SUITE_P(Cases, HttpExchange,
                         ::testing::Values(ExchangeCase{"HeadReadsNoBody",
                                                        "HEAD",
                                                        "/file",
                                                        true,
                                                        true,
                                                        200,
                                                        "200 OK",
                                                        "",
                                                        "final",
                                                        kStamp,
                                                        {"HEAD /file"}},
                                           ExchangeCase{"GetReadsTheBody",
                                                        "GET",
                                                        "/file",
                                                        true,
                                                        true,
                                                        200,
                                                        "200 OK",
                                                        "the file",
                                                        "final",
                                                        kStamp,
                                                        {"GET /file"}},
                                           ExchangeCase{"RedirectFollowed",
                                                        "GET",
                                                        "/moved",
                                                        true,
                                                        true,
                                                        200,
                                                        "200 OK",
                                                        "the file",
                                                        "final",
                                                        kStamp,
                                                        {"GET /moved", "GET /file"}},
                                           ExchangeCase{"HeadRedirectFollowed",
                                                        "HEAD",
                                                        "/moved",
                                                        true,
                                                        true,
                                                        200,
                                                        "200 OK",
                                                        "",
                                                        "final",
                                                        kStamp,
                                                        {"HEAD /moved", "HEAD /file"}},
                                           ExchangeCase{"RedirectIsTheAnswer",
                                                        "HEAD",
                                                        "/moved",
                                                        false,
                                                        true,
                                                        302,
                                                        "302 Found",
                                                        "",
                                                        "redirect",
                                                        std::nullopt,
                                                        {"HEAD /moved"}},
                                           ExchangeCase{"ErrorStatusReturnedWithItsBody",
                                                        "GET",
                                                        "/gone",
                                                        true,
                                                        false,
                                                        404,
                                                        "404 Not Found",
                                                        "no such exhibit",
                                                        "",
                                                        std::nullopt,
                                                        {"GET /gone"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first request leaves fail_on_error_status alone, so it also pins the default: an error
// status throws.
TEST_F(HttpClientTest, ErrorStatusThrowsUnlessTurnedOff) {
    try {
        client_.Exchange(Request("GET", "/gone"));
        // Reached only when Exchange() returns. EXPECT_THROW would not do here, because the status
        // carried by the exception is checked as well.
        ADD_FAILURE() << "a 404 was returned";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.Status(), 404);
    }
    HttpRequest head = Request("HEAD", "/gone");
    head.fail_on_error_status = false;
    EXPECT_EQ(client_.Exchange(head).status, 404);
}

TEST_F(HttpClientTest, RedirectNotFollowedKeepsItsLocation) {
    HttpRequest request = Request("GET", "/moved");
    request.follow_redirects = false;
    // The header comes back as the server sent it, a path without a host; it is not resolved
    // against the request's URL.
    EXPECT_EQ(client_.Exchange(request).Header("Location"), "/file");
}

TEST_F(HttpClientTest, SinkTakesTheWholeBodyInPieces) {
    // Large enough to arrive in several pieces; a pattern, so a lost or repeated piece shows.
    std::string large(4 << 20, '\0');
    // Within a block of 4096 bytes the letters repeat every 26, and i / 4096 shifts the pattern
    // from block to block. Byte 0 is 'a' and byte 1 is 'h'; byte 4096 gives 28673 % 26 = 21, so
    // 'v'. Whole blocks that change places would therefore show.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    // Captures the body by value, because the handler stays in the fixture's server after this
    // test's locals are gone.
    server_.Get("/large", [large](const httplib::Request&, httplib::Response& r) {
        r.set_content(large, "application/octet-stream");
    });
    std::string streamed;
    int pieces = 0;
    HttpRequest request = Request("GET", "/large");
    // Appending copies the bytes, so nothing here depends on how long the view passed in stays
    // valid.
    request.body_sink = [&](std::string_view piece) {
        streamed.append(piece);
        ++pieces;
    };
    const HttpResponse response = client_.Exchange(request);
    EXPECT_EQ(response.status, 200);
    // With a sink set the body goes there alone; the response must not hold a second copy of it.
    EXPECT_TRUE(response.body.empty());
    EXPECT_GT(pieces, 1);
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both strings of 4 MiB on a
    // mismatch. The message gives the sizes instead.
    EXPECT_TRUE(streamed == large) << streamed.size() << " of " << large.size() << " bytes";
}

TEST_F(HttpClientTest, WhatTheSinkThrowsEndsTheExchangeAndTheClientGoesOn) {
    // A type of the test's own, unrelated to the client's errors. Expecting exactly this type
    // shows that the sink's exception reaches the caller as it was thrown, not turned into an
    // HttpError.
    struct DiskFull : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    HttpRequest request = Request("GET", "/file");
    request.body_sink = [](std::string_view) { throw DiskFull("disk full"); };
    EXPECT_THROW(client_.Exchange(request), DiskFull);
    // The pooled handle carries nothing of the failed exchange into the next one.
    EXPECT_EQ(client_.Send(Request("GET", "/file")), "the file");
}

TEST(HttpCancel, EndsExchangesInFlightAtOnceAndRefusesLaterOnesUntilAllowed) {
    // Before the server: its handler still reads them while the server stops.
    std::mutex mutex;
    // Signals in both directions: the handler reports that the request has arrived, and the test
    // reports that the answer may go out. The mutex guards waiting and release, which both sides
    // touch.
    std::condition_variable changed;
    int waiting = 0;
    bool release = false;
    LoopbackServer server;
    server.Get("/silent", [&](const httplib::Request&, httplib::Response& r) {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        // Gives up the lock while it waits, so the test can read the counter. The limit keeps a
        // cancel that does nothing from hanging the test: the answer then goes out after ten
        // seconds, the exchange succeeds and the count of failures stays 0.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        r.set_content("late", "text/plain");
    });
    server.Get("/file", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("the file", "text/plain");
    });
    HttpRequest silent;
    silent.method = "GET";
    silent.url = server.BaseUrl() + "/silent";
    const HttpClient client;
    std::vector<std::thread> exchanges;
    // Atomic because the exchange's thread raises it. It is read after the join.
    std::atomic<int> failed = 0;
    for (int i = 0; i < 1; ++i) {
        exchanges.emplace_back([&] {
            try {
                client.Exchange(silent);
            } catch (const HttpError&) {
                // Only an HttpError counts as the expected end. Another exception would leave the
                // thread's function and terminate the program.
                ++failed;
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        // Waits until the server holds the request, so that the cancel meets an exchange in flight
        // and not one still to begin.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == 1; });
    }
    // Takes no client, so it acts on transfers as a whole. It also stays in force: the exchange
    // below is refused although its path would be answered at once.
    CancelAllTransfers();
    // Joined while the server still holds its answer back.
    for (std::thread& exchange : exchanges)
        exchange.join();
    EXPECT_EQ(failed, 1);
    HttpRequest later = silent;
    later.url = server.BaseUrl() + "/file";
    EXPECT_THROW(client.Exchange(later), HttpError);
    // Lifts the refusal. Without it the next line would throw, and so would exchanges in tests
    // that run later in this process.
    AllowTransfers();
    EXPECT_EQ(client.Send(later), "the file");
    {
        std::lock_guard lock(mutex);
        // Lets the handler for /silent finish now. Otherwise it would sleep out its ten seconds
        // while the server, destroyed before the mutex and the flags, is stopping.
        release = true;
    }
    changed.notify_all();
}

// /gone has a body, "no such exhibit", and the request leaves the throwing default on. A caller
// that streams to a file must get the exception and no bytes of the error page.
TEST_F(HttpClientTest, ErrorStatusNeverReachesTheSink) {
    HttpRequest request = Request("GET", "/gone");
    std::string streamed;
    request.body_sink = [&](std::string_view piece) { streamed.append(piece); };
    EXPECT_THROW(client_.Exchange(request), HttpError);
    EXPECT_EQ(streamed, "");
}

}  // namespace
}  // namespace exhibra::service

/*
 * Exercises TcpLink, TcpLineServer and TaskHelper over real loopback sockets. Enqueue stores lines
 * in the link, and Flush sends them in turn, each waiting for its exact echo; the tests hold it to
 * keeping a line queued until that echo arrives, and to reporting failures as LinkException. The
 * peers misbehave on purpose: they answer wrongly, hold back echoes, leave the accept queue full
 * or read nothing. Where a call has to block, it runs through std::async while the test thread
 * disturbs it. Lower time bounds show that a wait took place, upper ones that it ended early.
 */
#include "peerlink/tcp_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <netinet/in.h>

#include <filesystem>
#include <future>
#include <thread>

#include "core/log.h"
#include "peerlink/line_io.h"
#include "peerlink/link_exception.h"
#include "peerlink/task_helper.h"
#include "peerlink/tcp_line_server.h"
#include "peerlink/texts.h"
#include "support.h"

namespace exhibra::peerlink {
namespace {

using namespace testing;

using Clock = std::chrono::steady_clock;

// One row of the table: the limit given to the link, the attempts it must then report, and whether
// Connect throws. With a limit of 0, Connect tries nothing and returns normally, still
// unconnected.
struct ConnectCase {
    int32_t max_attempts;
    int32_t attempts_made;
    bool fails;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; otherwise
// it would print the raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* out) {
    *out << c.max_attempts << " attempts";
}

class ConnectRefusedTest : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectRefusedTest, MakesMaxAttemptsThenReportsLinkException) {
    TcpLink link;
    // FreeSessionPort has closed its sockets by now, so loopback refuses each attempt at once and
    // the test needs no time-out.
    link.SetRemoteEndPoint(Loopback(FreeSessionPort()));  // nothing listens there
    link.SetMaxAttempts(GetParam().max_attempts);
    if (GetParam().fails)
        EXPECT_THROW(link.Connect(), LinkException);
    else
        EXPECT_NO_THROW(link.Connect());
    EXPECT_EQ(link.AttemptCount(), GetParam().attempts_made);
    EXPECT_FALSE(link.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Attempts, ConnectRefusedTest,
                         ::testing::Values(ConnectCase{1, 1, true}, ConnectCase{3, 3, true},
                                           ConnectCase{0, 0, false}));

TEST(TcpLinkTest, TheLastOfThreeAttemptsConnectsAndCountsThree) {
    // A listener whose queue is full drops new connection requests, so attempts time out,
    // until the queued one is taken and the kernel's resent request of the third gets in.
    Fd listener = OpenTcpSocket();
    BindTo(listener.Get(), Loopback(0));
    // On Linux a backlog of 0 still leaves room for one connection, which filler takes.
    ASSERT_EQ(::listen(listener.Get(), 0), 0);
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&bound), &size);
    const EndPoint remote = Loopback(ntohs(bound.sin_port));
    TcpLink filler;
    filler.SetRemoteEndPoint(remote);
    filler.SetMaxAttempts(1);
    // The kernel completes the handshake without an accept, so this succeeds and leaves the queue
    // full.
    ASSERT_NO_THROW(filler.Connect());

    TcpLink link;
    link.SetRemoteEndPoint(remote);
    link.SetMaxAttempts(3);
    // Must be longer than the one second after which the kernel first resends a connection
    // request. If the third attempt starts at T and the queue is freed just after, the resent
    // request gets in at about T + 1 s, before the attempt ends at T + 1.5 s.
    link.SetConnectTimeout(std::chrono::milliseconds(1500));
    auto connected = std::async(std::launch::async, [&] { link.Connect(); });
    // Two attempts of 1.5 s have to time out first, about 3 s; the limit of 10 s only keeps a
    // broken count from looping forever.
    const auto deadline = Clock::now() + kWait * 2;
    while (link.AttemptCount() < 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Takes filler's connection and so frees the one place. Doing this before the third attempt
    // would let an earlier one through and the count would fall short.
    const int queued = ::accept(listener.Get(), nullptr, nullptr);
    // get() rethrows here what Connect threw on its own thread.
    EXPECT_NO_THROW(connected.get());
    EXPECT_EQ(link.AttemptCount(), 3);
    EXPECT_TRUE(link.IsConnected());
    if (queued >= 0)
        ::close(queued);
}

TEST(TcpLinkTest, ConnectWithoutEndPointFailsWithThatFailureNotALinkFailure) {
    TcpLink link;
    link.SetMaxAttempts(2);
    // A missing end point is the caller's mistake and not a network failure, so it surfaces as
    // std::logic_error even though two attempts are allowed.
    EXPECT_THROW(link.Connect(), std::logic_error);
}

TEST(TcpLinkTest, FlushOfAnEmptyQueueSendsNothingEvenUnconnected) {
    TcpLink link;
    // With nothing queued the connection is not needed. As soon as a line waits, the same call
    // fails, and the line must survive it.
    EXPECT_NO_THROW(link.Flush());
    link.Enqueue("line");
    EXPECT_THROW(link.Flush(), LinkException);
    EXPECT_EQ(link.QueuedLines(), std::vector<std::string>{"line"});
}

// A peer that echoes the first line of each connection and then misbehaves as `after_first`.
struct ExchangeCase {
    // Becomes the suffix of the test name, so it has to be unique and made of letters and digits.
    std::string name;
    std::optional<std::string> after_first;  // nullopt: close the connection
};

void PrintTo(const ExchangeCase& c, std::ostream* out) {
    *out << c.name;
}

class FlushFailureTest : public ::testing::TestWithParam<ExchangeCase> {};

// "one" is echoed and leaves the queue. "two" gets the wrong answer or a closed connection, so
// Flush throws before sending "three": the queue keeps two lines and the server has seen two.
TEST_P(FlushFailureTest, FailingLineAndAllLaterOnesStayQueuedInOrder) {
    const int port = FreeSessionPort();
    ScriptedLineServer server(port,
                              [&](int, const std::string& line) -> std::optional<std::string> {
                                  if (line == "one")
                                      return line;
                                  return GetParam().after_first;
                              });
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    link.Connect();
    for (auto* line : {"one", "two", "three"})
        link.Enqueue(line);
    EXPECT_THROW(link.Flush(), LinkException);
    EXPECT_EQ(link.QueuedLines(), (std::vector<std::string>{"two", "three"}));
    EXPECT_EQ(server.WaitForLines(0, 2), (std::vector<std::string>{"one", "two"}));
}

// The third case shows that the echo is compared exactly: "TWO" does not acknowledge "two".
INSTANTIATE_TEST_SUITE_P(Peers, FlushFailureTest,
                         ::testing::Values(ExchangeCase{"Mismatch", "not two"},
                                           ExchangeCase{"Closed", std::nullopt},
                                           ExchangeCase{"CaseDiffers", "TWO"}),
                         [](const auto& info) { return info.param.name; });

TEST(TcpLinkTest, AfterAFailedFlushAReconnectSendsTheQueuedLinesFirst) {
    const int port = FreeSessionPort();
    ScriptedLineServer server(port, [](int connection, const std::string& line) {
        // Connection 0 is answered wrongly, later ones are echoed. The explicit optional gives
        // both branches a common type.
        return connection == 0 ? std::optional<std::string>("garbage") : line;
    });
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    link.SetMaxAttempts(1);
    link.Connect();
    link.Enqueue("a");
    EXPECT_THROW(link.Flush(), LinkException);
    link.Enqueue("b");
    // "a" is still at the head of the queue after its failure, so the new connection carries "a"
    // before the later "b".
    link.Connect();
    link.Flush();
    EXPECT_TRUE(link.QueuedLines().empty());
    EXPECT_EQ(server.WaitForLines(1, 2), (std::vector<std::string>{"a", "b"}));
}

TEST(TcpLinkTest, EchoWaitIsBoundedByTheEchoTimeout) {
    const int port = FreeSessionPort();
    // Holds the echo for up to 5 s, far beyond the 200 ms the link is willing to wait.
    SilentPeer peer(port);
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    link.SetEchoTimeout(200ms);
    link.Connect();
    link.Enqueue("waits");
    const auto start = Clock::now();
    EXPECT_THROW(link.Flush(), LinkException);
    // Rules out a failure for another reason, such as a lost connection, which would come sooner.
    EXPECT_GE(Clock::now() - start, 200ms);
    EXPECT_EQ(link.QueuedLines(), std::vector<std::string>{"waits"});
}

TEST(TcpLinkTest, DisconnectMakesAFlushWaitingForItsEchoFailAtOnce) {
    const int port = FreeSessionPort();
    SilentPeer peer(port);
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    // Longer than the whole test, so this time-out cannot be what ends the flush.
    link.SetEchoTimeout(60s);
    link.Connect();
    link.Enqueue("waits");
    auto flush = std::async(std::launch::async, [&] { link.Flush(); });
    // Still pending after 100 ms means that Flush is waiting for its echo, so Disconnect
    // interrupts a wait and does not merely come first.
    EXPECT_EQ(flush.wait_for(100ms), std::future_status::timeout);
    link.Disconnect();
    ASSERT_EQ(flush.wait_for(kWait), std::future_status::ready);
    EXPECT_THROW(flush.get(), LinkException);
    EXPECT_EQ(link.QueuedLines(), std::vector<std::string>{"waits"});
}

// A listener whose accept queue is full drops further connection requests, so a connection
// attempt to it hangs as it would towards a silent host.
class FullListener {
  public:
    // The backlog of 0 leaves one place, and filler_ takes it. Nothing here accepts, so the queue
    // stays full as long as the listener lives.
    explicit FullListener(int port) : listener_(OpenTcpSocket()), filler_(OpenTcpSocket()) {
        BindTo(listener_.Get(), Loopback(port), true);
        ::listen(listener_.Get(), 0);
        auto address = Loopback(port).ToSockaddr();
        ::connect(filler_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }

  private:
    Fd listener_;
    Fd filler_;
};

TEST(TcpLinkTest, ConnectToASilentHostIsBoundedByTheConnectTimeout) {
    const int port = FreeSessionPort();
    FullListener silent(port);
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    // With a single attempt, the connect time-out is also the bound of the whole call.
    link.SetMaxAttempts(1);
    link.SetConnectTimeout(200ms);
    const auto start = Clock::now();
    EXPECT_THROW(link.Connect(), LinkException);
    EXPECT_GE(Clock::now() - start, 200ms);
}

TEST(TcpLinkTest, CloseMakesABlockedConnectFailAndEveryLaterOneToo) {
    const int port = FreeSessionPort();
    FullListener silent(port);
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    link.SetMaxAttempts(1);
    // A minute is more than the test waits, so only Close can be the cause of the failure.
    link.SetConnectTimeout(60s);
    auto connect = std::async(std::launch::async, [&] { link.Connect(); });
    EXPECT_EQ(connect.wait_for(100ms), std::future_status::timeout);
    link.Close();
    ASSERT_EQ(connect.wait_for(kWait), std::future_status::ready);
    EXPECT_THROW(connect.get(), LinkException);
    // Close is final. The host is still silent, so without the remembered close this call would
    // sit out the full minute.
    EXPECT_THROW(link.Connect(), LinkException);
}

// A flush waits no longer than the echo time-out in all, also while a connection attempt on
// another thread holds the link.
TEST(TcpLinkTest, FlushWaitingForTheLinkGivesUpAfterTheEchoTimeout) {
    const int port = FreeSessionPort();
    FullListener silent(port);
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    link.SetMaxAttempts(1);
    // The attempt holds the link for 5 s, far longer than the 200 ms echo time-out; the gap lets
    // the 2 s bound below tell whose time-out ended the flush.
    link.SetConnectTimeout(kWait);
    link.SetEchoTimeout(200ms);
    auto connect = std::async(std::launch::async, [&] { link.Connect(); });
    // Makes sure that the other thread is inside Connect before Flush asks for the link.
    ASSERT_EQ(connect.wait_for(100ms), std::future_status::timeout);
    link.Enqueue("waits for the link");
    const auto start = Clock::now();
    EXPECT_THROW(link.Flush(), LinkException);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(link.QueuedLines(), std::vector<std::string>{"waits for the link"});
    // Ends the pending attempt. The future's destructor waits for its thread, so the test would
    // otherwise last until the connect time-out.
    link.Close();
}

// A peer that accepts and then reads nothing, with a small receive buffer: the line's tail is
// still in our send queue when its echo time-out fails the flush. That tail must not reach the
// peer afterwards (the line is sent again, whole, on the next connection).
TEST(TcpLinkTest, FailedConnectionIsResetSoItsUnsentLineNeverArrivesLate) {
    const int port = FreeSessionPort();
    Fd listener = OpenTcpSocket();
    // Set before listen, because accepted sockets inherit it and the window is negotiated in the
    // handshake. Linux doubles the value to 8192 bytes, still less than the line of 12000.
    const int small = 4096;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    BindTo(listener.Get(), Loopback(port), true);
    ASSERT_EQ(::listen(listener.Get(), 1), 0);
    TcpLink link;
    link.SetRemoteEndPoint(Loopback(port));
    link.SetEchoTimeout(200ms);
    link.Connect();
    Fd accepted(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.Valid());
    const std::string long_line(12000, 'x');
    link.Enqueue(long_line);
    EXPECT_THROW(link.Flush(), LinkException);
    EXPECT_FALSE(link.IsConnected());

    WakeFlag never;
    LineReader reader;
    std::string line;
    // Starts as something other than Done, so a Read that throws on the reset passes the check
    // below as well.
    IoResult read = IoResult::End;
    try {
        read = reader.Read(accepted.Get(), never, kWait, line);
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ECONNRESET);
    }
    EXPECT_NE(read, IoResult::Done) << "the line arrived after its connection failed";
    EXPECT_EQ(link.QueuedLines(), std::vector<std::string>{long_line});
}

// Descriptors open in this process.
size_t OpenDescriptors() {
    // Iterating opens a descriptor of its own, which is counted in every call and so cancels out
    // in a comparison.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator{}));
}

Fd ConnectTo(int port) {
    Fd client = OpenTcpSocket();
    auto address = Loopback(port).ToSockaddr();
    if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ThrowErrno("connect");
    return client;
}

// Clients that come and go one after the other leave nothing behind in the server.
TEST(TcpLineServerTest, ClientAfterClientLeavesNoDescriptorBehind) {
    const int port = FreeSessionPort();
    ServingLineServer serving(port);
    ASSERT_TRUE(Eventually([&] { return serving.Server().IsRunning(); }));
    WakeFlag never;
    std::string line;
    const auto serve_one = [&] {
        Fd client = ConnectTo(port);
        WriteLine(client.Get(), "hello", never, kWait);
        LineReader reader;
        reader.Read(client.Get(), never, kWait, line);
    };
    // One round before the baseline, so that descriptors opened on first use are already in it.
    // After that, a single descriptor leaked per client would raise the count by 100.
    serve_one();
    const auto before = OpenDescriptors();
    for (int i = 0; i < 100; ++i)
        serve_one();
    EXPECT_EQ(line, "hello");
    // The server's side of the last client closes once the server notices it left.
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors() <= before; }))
        << OpenDescriptors() << " descriptors, " << before << " before";
}

// Two lines that arrive together are echoed at once, the second as fast as the first: holding
// a small write back until the client acknowledged the previous one costs ~40 ms per pair.
TEST(TcpLineServerTest, SecondOfTwoBackToBackLinesIsEchoedWithoutDelay) {
    const int port = FreeSessionPort();
    ServingLineServer serving(port);
    ASSERT_TRUE(Eventually([&] { return serving.Server().IsRunning(); }));
    Fd client = ConnectTo(port);
    WakeFlag never;
    LineReader reader;
    std::string line;
    // Past the start of a connection, where every segment is acknowledged at once.
    for (int i = 0; i < 40; ++i) {
        WriteLine(client.Get(), "warm", never, kWait);
        reader.Read(client.Get(), never, kWait, line);
    }
    auto fastest = Clock::duration::max();
    for (int i = 0; i < 10; ++i) {
        const std::string pair = "a\nb\n";
        // One send puts both lines into the stream together, so the server finds the second
        // waiting when it echoes the first. The 4 is the length of "a\nb\n".
        ASSERT_EQ(::send(client.Get(), pair.data(), pair.size(), 0), 4);
        reader.Read(client.Get(), never, kWait, line);
        const auto first = Clock::now();
        ASSERT_EQ(reader.Read(client.Get(), never, kWait, line), IoResult::Done);
        EXPECT_EQ(line, "b");
        // The best of ten rounds counts, so a busy machine that slows some of them does not fail
        // the test. The 20 ms limit lies between an immediate echo and a held-back one of about 40
        // ms.
        fastest = std::min(fastest, Clock::now() - first);
    }
    EXPECT_LT(fastest, 20ms);
}

TEST(TcpLineServerTest, StopOfAServerThatIsNotRunningOnlyLogs) {
    // Captures from before the server is made, so the comparison also shows that constructing it
    // logs nothing.
    core::LogCapture log;
    TcpLineServer server(FreeSessionPort());
    server.Stop();
    EXPECT_EQ(log.Lines(), std::vector<std::string>{std::string(texts::kServerStopLog)});
}

TEST(TcpLineServerTest, PortInUseIsAnError) {
    const int port = FreeSessionPort();
    FullListener taken(port);
    // Only the address of this end point is used, its port 0 is dropped. The server is bound to
    // the same loopback address as the listener that holds the port.
    TcpLineServer server(port, RequireEndPoint(kLoopback, 0).Address);
    EXPECT_THROW(server.Start(), std::system_error);
    EXPECT_FALSE(server.IsRunning());
}

// Both delays run side by side, so the longer one sets the lower bound of 150 ms. A negative delay
// is rejected by the call itself, not through the future.
TEST(TaskHelperTest, DelayCompletesOnceAfterItsTimeOnAnotherThread) {
    const auto start = Clock::now();
    auto zero = TaskHelper::Delay(0);
    auto later = TaskHelper::Delay(150);
    EXPECT_EQ(zero.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(later.wait_for(kWait), std::future_status::ready);
    EXPECT_GE(Clock::now() - start, 150ms);
    EXPECT_THROW(TaskHelper::Delay(-1), std::invalid_argument);
}

}  // namespace
}  // namespace exhibra::peerlink

#include "peerlink/mirror_session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <future>

#include "core/log.h"
#include "peerlink/socket.h"
#include "peerlink/tcp_line_server.h"
#include "peerlink/tcp_link.h"
#include "peerlink/texts.h"
#include "peerlink/udp_messenger.h"
#include "support.h"

namespace exhibra::peerlink {
namespace {

using namespace testing;
using Statuses = std::vector<std::string>;

const std::string kId = "app-id";
const std::string kName = "10.0.0.7";  // the id of the peer's messenger

// The application's options: 1 s, 100 ms, one retry.
MirrorOptions AppOptions(StatusRecorder& statuses) {
    MirrorOptions options;
    options.Timeout = 1s;
    options.Interval = 100ms;
    options.Retries = 1;
    options.StatusCallback = statuses.Callback();
    return options;
}

// The discovery half of a peer: a messenger whose id is the session's name, which therefore
// acknowledges the session's discovery requests, and records what it is sent.
class PeerMessenger {
  public:
    explicit PeerMessenger(int port) : messenger_(port, port + 1, kName, "peer", kLoopback) {
        messenger_.SetOnMessage([this](const std::string& text, const EndPoint&) {
            std::lock_guard lock(mutex_);
            received_.push_back(text);
        });
        messenger_.Start();
    }
    std::vector<std::string> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> received_;
    UdpMessenger messenger_;  // last: its callback uses the members above
};

class MirrorSessionTest : public ::testing::Test {
  protected:
    // The status comes before the state changes, and the flush on entry runs after it, on the
    // session's own thread: a command sent before that flush ends would race with it.
    bool WaitUntilConnected(MirrorSession& session) {
        return Eventually([&] {
            return session.CurrentState() == &session.Connected() &&
                   log_.Count(texts::kConnectedFlushedLog) > 0;
        });
    }

    std::unique_ptr<MirrorSession> MakeSession(MirrorOptions options) {
        return std::make_unique<MirrorSession>(kId, kName, port_, options, kLoopback);
    }
    std::string Line(std::string_view command) { return Datagram({kTag, kId, command, kName}); }

    core::LogCapture log_;
    const int port_ = FreeSessionPort();
    StatusRecorder statuses_;
};

TEST_F(MirrorSessionTest, UnansweredDiscoverySendsTenRequestsThenGoesIdle) {
    UdpProbe probe(port_);
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(1));
    EXPECT_EQ(statuses_.Statuses(), Statuses{S(texts::kDiscoveryTimeoutEvent)});
    EXPECT_TRUE(Eventually([&] { return session->CurrentState() == &session->Idle(); }));
    auto sent = probe.Drain();
    EXPECT_EQ(sent.size(), 10u);
    for (const auto& datagram : sent)
        EXPECT_EQ(datagram, Datagram({kTag, kId, kDiscover, kName, kId, "1"}));
}

TEST_F(MirrorSessionTest, FoundPeerThatAcceptsIsConnectedAndGetsCommandsAsLines) {
    PeerMessenger peer(port_);
    std::promise<std::string> first_line;
    ServingLineServer server(port_, [&](const std::string& line, const std::optional<EndPoint>&) {
        first_line.set_value(line);
    });
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(2));
    ASSERT_TRUE(WaitUntilConnected(*session));
    EXPECT_EQ(statuses_.Statuses(),
              (Statuses{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent)}));
    EXPECT_EQ(session->Discovering().Peer()->AddressText(), kLoopback);
    EXPECT_EQ(session->Link().RemoteEndPoint(), Loopback(port_));

    session->SendStartCommand();
    auto line = first_line.get_future();
    ASSERT_EQ(line.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(line.get(), Line(texts::kStartCommandText));
    EXPECT_TRUE(session->Link().QueuedLines().empty());
    session->Stop();
    EXPECT_EQ(peer.Received().size(), 1u) << "the start command went over the link";
}

TEST_F(MirrorSessionTest, RefusedConnectionRediscoversThenGivesUpWithoutASecondAttempt) {
    core::LogCapture log;
    PeerMessenger peer(port_);  // nothing listens on the TCP port
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(4));
    EXPECT_EQ(statuses_.Statuses(),
              (Statuses{S(texts::kPeerFoundEvent), S(texts::kNotConnectedStatus),
                        S(texts::kPeerFoundEvent), S(texts::kNotConnectedStatus)}));
    EXPECT_TRUE(Eventually([&] { return session->CurrentState() == &session->Idle(); }));
    EXPECT_EQ(log.Count(texts::kConnectingEnterLog), 1);
    EXPECT_EQ(log.Count(S(texts::kEventLogPrefix) + S(texts::kRetriesExhaustedEvent)), 1);
    EXPECT_EQ(session->Discovering().Messenger()->LastSequence(), 2);
}

TEST_F(MirrorSessionTest, CommandsWhileNotConnectedGoOutAsOneDatagramEachAndAreNotQueued) {
    UdpProbe probe(port_);
    MirrorOptions options = AppOptions(statuses_);
    options.Timeout = 200ms;  // two discovery sends, then idle
    auto session = MakeSession(options);
    session->SendPeriodicCommand();  // while discovering
    ASSERT_TRUE(statuses_.WaitForCount(1));
    ASSERT_TRUE(Eventually([&] { return session->CurrentState() == &session->Idle(); }));
    auto sent = probe.Drain();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Line(texts::kPeriodicCommandText)), 1);
    EXPECT_EQ(sent.size(), 3u) << "two discovery sends and the command";
    session->SendStopCommand();  // while idle
    EXPECT_EQ(probe.Drain(), Statuses{Line(texts::kStopCommandText)});
    EXPECT_TRUE(session->Link().QueuedLines().empty());
}

TEST_F(MirrorSessionTest, ACommandWhileConnectingGoesOutAsADatagramAndIsNotQueued) {
    PeerMessenger peer(port_);
    // The peer's line port takes no new connection while its queue is full: attempts hang.
    Fd listener = OpenTcpSocket();
    BindTo(listener.Get(), Loopback(port_));
    ASSERT_EQ(::listen(listener.Get(), 0), 0);
    TcpLink filler;
    filler.SetRemoteEndPoint(Loopback(port_));
    filler.SetMaxAttempts(1);
    ASSERT_NO_THROW(filler.Connect());
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(Eventually([&] { return session->CurrentState() == &session->Connecting(); }));
    session->SendPeriodicCommand();
    EXPECT_TRUE(Eventually([&] {
        const auto received = peer.Received();
        return std::count(received.begin(), received.end(), Line(texts::kPeriodicCommandText)) == 1;
    }));
    EXPECT_TRUE(session->Link().QueuedLines().empty());
    session->Stop();
}

// First connection: the peer answers the first command badly (or hangs up); later connections
// echo properly.
struct BadEchoCase {
    std::string name;
    std::optional<std::string> reply;
};

void PrintTo(const BadEchoCase& c, std::ostream* out) {
    *out << c.name;
}

class BadEchoTest : public MirrorSessionTest, public ::testing::WithParamInterface<BadEchoCase> {};

TEST_P(BadEchoTest, LineStaysQueuedAndIsSentFirstOnTheNextConnection) {
    PeerMessenger peer(port_);
    ScriptedLineServer server(port_, [](int connection, const std::string& line) {
        return connection == 0 ? GetParam().reply : std::optional<std::string>(line);
    });
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(2));
    ASSERT_TRUE(WaitUntilConnected(*session));

    session->SendPeriodicCommand();
    // Back to connecting without a status of its own, reconnected, and flushed on entry.
    EXPECT_EQ(statuses_.Statuses(), (Statuses{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent),
                                              S(texts::kConnectedEvent)}));
    EXPECT_EQ(session->CurrentState(), &session->Connected());
    EXPECT_EQ(server.WaitForLines(1, 1), Statuses{Line(texts::kPeriodicCommandText)});
    EXPECT_TRUE(session->Link().QueuedLines().empty());

    session->SendStopCommand();
    EXPECT_EQ(server.WaitForLines(1, 2),
              (Statuses{Line(texts::kPeriodicCommandText), Line(texts::kStopCommandText)}));
}

INSTANTIATE_TEST_SUITE_P(Peers, BadEchoTest,
                         ::testing::Values(BadEchoCase{"Mismatch", "something else"},
                                           BadEchoCase{"Closed", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST_F(MirrorSessionTest, LinesLeftQueuedFailTheFlushOnEntryAsALinkFailure) {
    PeerMessenger peer(port_);
    // Every connection answers its first line badly: the flush on entry fails each time.
    ScriptedLineServer server(
        port_, [](int, const std::string&) { return std::optional<std::string>("nope"); });
    MirrorOptions options = AppOptions(statuses_);
    options.Retries = 2;
    auto session = MakeSession(options);
    ASSERT_TRUE(statuses_.WaitForCount(2));
    ASSERT_TRUE(WaitUntilConnected(*session));
    session->SendPeriodicCommand();  // fails; the reconnect's flush on entry fails as well
    ASSERT_TRUE(statuses_.WaitForCount(4));
    auto statuses = statuses_.Statuses();
    EXPECT_EQ(statuses[2], S(texts::kConnectedEvent));
    EXPECT_EQ(statuses[3], S(texts::kLinkFailedEvent));
    session->Stop();
    EXPECT_EQ(session->Link().QueuedLines(), Statuses{Line(texts::kPeriodicCommandText)});
}

// A peer that acknowledges and accepts but fails every exchange (a wrong echo, or hanging up on
// the first line): the connection it accepts does not count as made, so the session ends idle
// after the retries instead of discovering and connecting for ever.
class FailingPeerTest : public MirrorSessionTest,
                        public ::testing::WithParamInterface<BadEchoCase> {};

TEST_P(FailingPeerTest, EndsNotConnectedAndIdleAfterTheRetries) {
    PeerMessenger peer(port_);
    ScriptedLineServer server(port_, [](int, const std::string&) { return GetParam().reply; });
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(2));
    ASSERT_TRUE(WaitUntilConnected(*session));
    session->SendPeriodicCommand();
    ASSERT_TRUE(Eventually([&] { return session->CurrentState() == &session->Idle(); }));
    EXPECT_EQ(statuses_.Statuses(),
              (Statuses{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent),
                        S(texts::kConnectedEvent), S(texts::kLinkFailedEvent),
                        S(texts::kPeerFoundEvent), S(texts::kNotConnectedStatus)}));
    EXPECT_EQ(session->Link().QueuedLines(), Statuses{Line(texts::kPeriodicCommandText)});
}

INSTANTIATE_TEST_SUITE_P(Peers, FailingPeerTest,
                         ::testing::Values(BadEchoCase{"Mismatch", "something else"},
                                           BadEchoCase{"Closed", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// The echo never comes: the command gives up after its echo time-out and one reconnection.
TEST_F(MirrorSessionTest, CommandToASilentPeerBlocksAtMostTwoEchoTimeOutsAndAConnect) {
    PeerMessenger peer(port_);
    SilentPeer server(port_);
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(2));
    ASSERT_TRUE(WaitUntilConnected(*session));
    session->Link().SetEchoTimeout(300ms);
    const auto start = std::chrono::steady_clock::now();
    session->SendPeriodicCommand();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 1s + 300ms + 500ms);
    session->Stop();
}

TEST_F(MirrorSessionTest, UnknownEventIsLoggedAndChangesNothingWhileASecondPeerFoundReconnects) {
    PeerMessenger peer(port_);
    ServingLineServer server(port_);
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(2));
    ASSERT_TRUE(WaitUntilConnected(*session));

    core::LogCapture log;
    session->HandleEvent("no such event");
    EXPECT_EQ(log.Count("no such event"), 1);
    EXPECT_EQ(session->CurrentState(), &session->Connected());
    EXPECT_EQ(statuses_.Statuses().size(), 2u);

    session->HandleEvent(texts::kPeerFoundEvent);
    EXPECT_EQ(statuses_.Statuses(),
              (Statuses{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent),
                        S(texts::kPeerFoundEvent), S(texts::kConnectedEvent)}));
    EXPECT_EQ(session->CurrentState(), &session->Connected());
}

TEST_F(MirrorSessionTest, StopMakesABlockedFlushFailAndNoStatusComesAfterIt) {
    PeerMessenger peer(port_);
    SilentPeer silent(port_);
    auto& server = silent.Server();
    auto session = MakeSession(AppOptions(statuses_));
    ASSERT_TRUE(statuses_.WaitForCount(2));
    ASSERT_TRUE(WaitUntilConnected(*session));
    auto command = std::async(std::launch::async, [&] { session->SendPeriodicCommand(); });
    server.WaitForLines(0, 1);  // the flush now waits for its echo

    const auto start = std::chrono::steady_clock::now();
    session->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_EQ(command.wait_for(kWait), std::future_status::ready);
    const auto after_stop = statuses_.Statuses();
    session->SendPeriodicCommand();
    session->HandleEvent(texts::kDiscoveryTimeoutEvent);
    EXPECT_EQ(statuses_.Statuses(), after_stop);
    EXPECT_EQ(after_stop.size(), 2u);
}

TEST_F(MirrorSessionTest, StopMakesABlockedConnectFail) {
    PeerMessenger peer(port_);
    Fd listener = OpenTcpSocket();  // full accept queue: connection requests go unanswered
    BindTo(listener.Get(), Loopback(port_), true);
    ::listen(listener.Get(), 0);
    Fd filler = OpenTcpSocket();
    auto address = Loopback(port_).ToSockaddr();
    ::connect(filler.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);

    MirrorOptions options = AppOptions(statuses_);
    options.Timeout = 8s;  // the connection attempt would wait this long
    auto session = MakeSession(options);
    ASSERT_TRUE(statuses_.WaitForCount(1));  // peer found: the receive loop now connects
    const auto start = std::chrono::steady_clock::now();
    session->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(statuses_.Statuses(), Statuses{S(texts::kPeerFoundEvent)});
}

}  // namespace
}  // namespace exhibra::peerlink

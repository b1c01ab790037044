/*
 * Runs a MirrorClient over real loopback sockets and checks what it sends, which statuses it
 * reports and when its waits end. A probe or peer is bound before the client is built, because
 * discovery starts during construction unless opening is put off. UdpProbe only records, so
 * discovery stays unanswered, while a UdpMessenger together with a ServingLineServer plays a peer
 * the session can link to. Stop ends the session for good, yet the client object stays usable for
 * broadcasts.
 */
#include "peerlink/mirror_client.h"

#include <gtest/gtest.h>

#include <future>

#include "peerlink/socket.h"
#include "peerlink/tcp_line_server.h"
#include "peerlink/texts.h"
#include "peerlink/udp_messenger.h"
#include "support.h"

namespace exhibra::peerlink {
namespace {

using namespace testing;

// With 5 s between requests, only the first discovery request falls within a short test, so the
// next datagram a probe sees comes from the call being tested.
MirrorOptions QuietOptions() {
    MirrorOptions options;
    options.Timeout = 10s;  // no give-up while a test runs
    options.Interval = 5s;
    options.Retries = 1;
    return options;
}

// The bar also separates the fields of a datagram, so the name "dev|ice" arrives as two fields,
// "dev" and "ice", in discovery and in commands. Broadcast sends the safe name instead, which
// stays one field.
TEST(MirrorClientTest, FirstDiscoveryLeavesBeforeTheConstructorReturnsAndNameKeepsItsBar) {
    const int port = FreeSessionPort();
    UdpProbe probe(port);
    MirrorClient client("app", "dev|ice", port, QuietOptions(), kLoopback);
    // Loopback delivers within the send call: no wait, the datagram is already here.
    EXPECT_EQ(probe.Next(0ms), Datagram({kTag, "app", kDiscover, "dev", "ice", "app", "1"}));
    EXPECT_EQ(client.SafeName(), "dev_ice");
    EXPECT_EQ(client.Session()->Name(), "dev|ice");
    EXPECT_EQ(client.BroadcastEndPoint(), Loopback(port));

    client.SendStartCommand();
    EXPECT_EQ(probe.Next(), Datagram({kTag, "app", texts::kStartCommandText, "dev", "ice"}));
    client.Broadcast("hello");
    EXPECT_EQ(probe.Next(), Datagram({kTag, "app", "hello", "dev_ice"}));
}

TEST(MirrorClientTest, CommandsAfterStopSendNothingButBroadcastStillDoes) {
    const int port = FreeSessionPort();
    UdpProbe probe(port);
    MirrorClient client("app", "device", port, QuietOptions(), kLoopback);
    // Takes the discovery request off the probe, so that whatever it reads later was sent after
    // the stop.
    ASSERT_TRUE(probe.Next());
    client.Stop();
    client.Stop();
    EXPECT_EQ(client.Session(), nullptr);
    client.SendStartCommand();
    client.SendPeriodicCommand();
    client.SendStopCommand();
    client.Broadcast("after");
    // The broadcast is the next datagram: none of the commands went out before it.
    EXPECT_EQ(probe.Next(), Datagram({kTag, "app", "after", "device"}));
    EXPECT_TRUE(probe.Drain().empty());
}

// One request every 100 ms for 3 s makes 30. The three retries do not multiply that: the time-out
// is reported once and discovery is over.
TEST(MirrorClientTest, DefaultOptionsSendThirtyDiscoveryRequests) {
    const int port = FreeSessionPort();
    UdpProbe probe(port);
    StatusRecorder statuses;
    MirrorOptions options;
    EXPECT_EQ(options.Timeout, 3s);
    EXPECT_EQ(options.Interval, 100ms);
    EXPECT_EQ(options.Retries, 3);
    options.StatusCallback = statuses.Callback();
    MirrorClient client("app", "device", port, options, kLoopback);
    // The time-out status marks the end of discovery, so the probe is drained only when the count
    // is final.
    ASSERT_TRUE(statuses.WaitForCount(1));
    EXPECT_EQ(statuses.Statuses(),
              std::vector<std::string>{std::string(texts::kDiscoveryTimeoutEvent)});
    EXPECT_EQ(probe.Drain().size(), 30u);
}

TEST(MirrorClientTest, StopFromInsideTheStatusCallbackEndsTheSessionCleanly) {
    const int port = FreeSessionPort();
    // The messenger's id equals the client's device name, which is why it acknowledges the
    // discovery request and sets off the peer-found status.
    UdpMessenger peer(port, port + 1, "device", "peer", kLoopback);
    peer.Start();
    ServingLineServer server(port);

    std::promise<void> stopped;
    std::atomic<int> calls{0};
    std::unique_ptr<MirrorClient> client;
    std::mutex client_mutex;
    MirrorOptions options = QuietOptions();
    options.StatusCallback = [&](const std::string&) {
        // Later statuses are only counted. A second pass would also set the promise twice, which
        // throws.
        if (calls++ > 0)
            return;
        {
            std::lock_guard lock(client_mutex);
            client->Stop();  // on the messenger's receive loop, inside the peer-found chain
        }
        // Only once the lock is let go: the test's frame, which holds it, may end right after.
        stopped.set_value();
    };
    {
        // The peer may answer before the new client is assigned to the pointer. Holding the lock
        // across construction makes the callback wait until the pointer is set.
        std::lock_guard lock(client_mutex);
        client = std::make_unique<MirrorClient>("app", "device", port, options, kLoopback);
    }
    ASSERT_EQ(stopped.get_future().wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(calls, 1) << "no status after the stop";
    // Destroyed here rather than at the end of the scope, because client_mutex is declared after
    // client and would go first while the callback still refers to it.
    client.reset();
}

TEST(MirrorClientTest, OpenedLaterItSendsNothingBeforeOpenAndNothingAtAllWhenStoppedFirst) {
    const int port = FreeSessionPort();
    UdpProbe probe(port);
    MirrorClient later("app", "device", port, QuietOptions(), kLoopback, kOpenLater);
    later.SendStartCommand();
    EXPECT_FALSE(probe.Next(50ms)) << "a facade not yet opened is silent";
    EXPECT_FALSE(later.IsListening());
    later.Open();
    // A zero wait is enough because Open, like the constructor, sends the first request before it
    // returns.
    EXPECT_EQ(probe.Next(0ms), Datagram({kTag, "app", kDiscover, "device", "app", "1"}));
    EXPECT_TRUE(later.IsListening());
    later.Open();  // once only
    EXPECT_FALSE(probe.Next(50ms));
    later.Stop();

    // Its ports are free again: a facade stopped before it opens never takes them.
    MirrorClient never("app", "device", port, QuietOptions(), kLoopback, kOpenLater);
    never.Stop();
    never.Open();
    EXPECT_EQ(never.Session(), nullptr);
    EXPECT_FALSE(probe.Next(50ms));
    EXPECT_FALSE(never.WaitUntilSettled(kWait)) << "returns at once without a session";
}

TEST(MirrorClientTest, ATakenAcknowledgementPortIsReportedAndTheSessionGoesIdleWithoutDiscovery) {
    const int port = FreeSessionPort();
    UdpProbe probe(port);
    Fd holder = OpenUdpSocket();
    // Acknowledgements arrive on port + 1, so holding it on every interface makes the client's own
    // bind fail.
    BindTo(holder.Get(), EndPoint{INADDR_ANY, port + 1});
    StatusRecorder statuses;
    MirrorOptions options = QuietOptions();
    options.StatusCallback = statuses.Callback();
    MirrorClient client("app", "device", port, options, kLoopback);
    // Read without waiting: this status is reported inside the constructor, so a callback can run
    // before the caller has the client.
    EXPECT_EQ(statuses.Statuses(),
              std::vector<std::string>{std::string(texts::kCannotListenStatus)});
    EXPECT_FALSE(client.IsListening());
    EXPECT_EQ(client.Session()->CurrentState(), &client.Session()->Idle());
    EXPECT_FALSE(client.WaitUntilSettled(kWait));
    // Commands still reach the network; no discovery request went out.
    client.SendStartCommand();
    EXPECT_EQ(probe.Next(), Datagram({kTag, "app", texts::kStartCommandText, "device"}));
    EXPECT_TRUE(probe.Drain().empty());
}

TEST(MirrorClientTest, WaitUntilSettledReturnsOnceLinkedOrStopped) {
    const int port = FreeSessionPort();
    UdpMessenger peer(port, port + 1, "device", "peer", kLoopback);
    peer.Start();
    ServingLineServer server(port);
    MirrorClient client("app", "device", port, QuietOptions(), kLoopback);
    EXPECT_TRUE(client.WaitUntilSettled(kWait));
    EXPECT_EQ(client.Session()->CurrentState(), &client.Session()->Connected());

    // Nobody answers this one: only the stop from another thread ends the wait.
    MirrorClient alone("app", "nobody", FreeSessionPort(), QuietOptions(), kLoopback);
    ASSERT_TRUE(alone.IsListening());
    // The async policy forces a real thread. A deferred call would run only at get(), and wait_for
    // would never report a time-out.
    auto waited = std::async(std::launch::async, [&] { return alone.WaitUntilSettled(kWait); });
    // Still blocked after 100 ms, so it is the stop that ends the wait. The false result then
    // tells stopped from linked.
    EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
    alone.Stop();
    ASSERT_EQ(waited.wait_for(kWait), std::future_status::ready);
    EXPECT_FALSE(waited.get());
}

TEST(MirrorClientTest, BadArgumentsAreRefused) {
    EXPECT_THROW(MirrorClient("app", "device", 2112, QuietOptions(), "not an address"),
                 std::invalid_argument);
    // The port after it is needed too, and 65535 + 1 = 65536 does not fit in 16 bits.
    EXPECT_THROW(MirrorClient("app", "device", 65535, QuietOptions(), kLoopback),
                 std::invalid_argument);
    MirrorOptions no_interval = QuietOptions();
    no_interval.Interval = 0ms;
    EXPECT_THROW(MirrorClient("app", "device", FreeSessionPort(), no_interval, kLoopback),
                 std::invalid_argument);
}

}  // namespace
}  // namespace exhibra::peerlink

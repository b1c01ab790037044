// The mirroring client and the peer tool on the real ports with real limited broadcast, each in
// a network namespace of its own joined by a veth pair; nothing leaves the machine.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "netns_support.h"
#include "peerlink/mirror_client.h"
#include "peerlink/texts.h"
#include "support.h"

namespace exhibra::peerlink {
namespace {

using namespace testing;

TEST(NetnsTest, RealBroadcastDiscoveryLinkCommandsAndACutLink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create network namespaces; real-broadcast test skipped";
    NamespacePair namespaces;
    if (!namespaces.Ready())
        GTEST_SKIP() << "network namespaces with a veth pair could not be made here; "
                        "real-broadcast test skipped";

    PeerProcess peer(namespaces.Peer(), kClientAddress, EXHIBRA_PEER_TOOL);
    ASSERT_TRUE(peer.NextLine(texts::kPeerReadyLine)) << "the peer tool did not start";

    EnterNamespace inside(namespaces.Client());
    ASSERT_TRUE(inside.Entered());
    StatusRecorder statuses;
    MirrorOptions options;  // as the application makes them
    options.Timeout = 1s;
    options.Interval = 100ms;
    options.Retries = 1;
    options.StatusCallback = statuses.Callback();
    const std::string id = "exhibra-app";
    const std::string name(kClientAddress);
    auto line = [&](std::string_view command) { return Datagram({kTag, id, command, name}); };

    // Default broadcast address and the real ports.
    MirrorClient client(id, name, texts::kDefaultSessionPort, options);
    client.SendStartCommand();  // still discovering: a datagram
    ASSERT_TRUE(statuses.WaitForCount(2));
    EXPECT_EQ(statuses.Statuses(),
              (std::vector<std::string>{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent)}));
    auto session = client.Session();
    ASSERT_TRUE(Eventually([&] { return session->CurrentState() == &session->Connected(); }));
    EXPECT_EQ(client.Session()->Link().RemoteEndPoint(),
              RequireEndPoint(kPeerAddress, texts::kDefaultSessionPort));
    client.SendPeriodicCommand();
    client.SendStopCommand();

    auto udp = [](const std::string& text) {
        return fmt::format(fmt::runtime(texts::kPeerDatagramFormat), text);
    };
    auto tcp = [](const std::string& text) {
        return fmt::format(fmt::runtime(texts::kPeerLineFormat), text);
    };
    const auto discover = udp(Datagram({kTag, id, kDiscover, name, id, "1"}));
    const auto start_by_datagram = udp(line(texts::kStartCommandText));
    const auto start_by_line = tcp(line(texts::kStartCommandText));
    const auto periodic = tcp(line(texts::kPeriodicCommandText));
    const auto last = tcp(line(texts::kStopCommandText));
    // The peer tool prints datagrams and lines from two threads, so only the order within each
    // is fixed: the acknowledged discovery may let the link's lines through before the start
    // datagram is printed.
    const auto udp_prefix = udp("");
    std::vector<std::string> datagrams;
    std::vector<std::string> lines;
    auto seen = [](const std::vector<std::string>& list, const std::string& text) {
        return std::find(list.begin(), list.end(), text) != list.end();
    };
    while (!seen(lines, last) ||
           !(seen(datagrams, start_by_datagram) || seen(lines, start_by_line))) {
        auto next = peer.NextLine(texts::kPeerOutputPrefix);
        if (!next)
            break;
        if (next->starts_with(udp_prefix)) {
            // A request resent before its acknowledgement came back is the same request.
            if (*next != discover || !seen(datagrams, discover))
                datagrams.push_back(*next);
        } else {
            lines.push_back(*next);
        }
    }
    // Sent right after the constructor: a datagram, unless the link was up first.
    if (seen(lines, start_by_line)) {
        EXPECT_EQ(datagrams, std::vector<std::string>{discover});
        EXPECT_EQ(lines, (std::vector<std::string>{start_by_line, periodic, last}));
    } else {
        EXPECT_EQ(datagrams, (std::vector<std::string>{discover, start_by_datagram}));
        EXPECT_EQ(lines, (std::vector<std::string>{periodic, last}));
    }

    // Cut: the peer goes away. The next command finds the link closed, the reconnect is refused
    // and the new discovery goes unanswered.
    peer.Stop();
    client.SendPeriodicCommand();
    ASSERT_TRUE(statuses.WaitForCount(4));
    EXPECT_EQ(statuses.Statuses(),
              (std::vector<std::string>{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent),
                                        S(texts::kNotConnectedStatus),
                                        S(texts::kDiscoveryTimeoutEvent)}));
    EXPECT_TRUE(Eventually([&] { return session->CurrentState() == &session->Idle(); }));
    client.Stop();
}

}  // namespace
}  // namespace exhibra::peerlink

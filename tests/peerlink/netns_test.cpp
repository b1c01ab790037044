// The mirroring client and the peer tool on the real ports with real limited broadcast, each in
// a network namespace of its own joined by a veth pair; nothing leaves the machine.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "netns_support.h"
#include "peerlink/mirror_client.h"
#include "peerlink/texts.h"
#include "support.h"

namespace exhibra::peerlink {
namespace {

using namespace testing;

std::string S(std::string_view text) {
    return std::string(text);
}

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
    const auto last = tcp(line(texts::kStopCommandText));
    std::vector<std::string> printed;
    while (printed.empty() || printed.back() != last) {
        auto next = peer.NextLine(texts::kPeerOutputPrefix);
        if (!next)
            break;
        // A request resent before its acknowledgement came back is the same request.
        if (*next != discover || printed.empty())
            printed.push_back(*next);
    }
    ASSERT_EQ(printed.size(), 4u) << ::testing::PrintToString(printed);
    EXPECT_EQ(printed[0], discover);
    // Sent right after the constructor: a datagram, unless the link was up first.
    EXPECT_THAT(printed[1], ::testing::AnyOf(udp(line(texts::kStartCommandText)),
                                             tcp(line(texts::kStartCommandText))));
    EXPECT_EQ(printed[2], tcp(line(texts::kPeriodicCommandText)));
    EXPECT_EQ(printed[3], last);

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

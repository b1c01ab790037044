// The application and the peer tool in two network namespaces joined by a veth pair: the
// mirroring link over real limited broadcast and the real ports; nothing leaves the machine.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "app/texts.h"
#include "app_process.h"
#include "netns_support.h"
#include "peerlink/texts.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// A state the application reaches by itself (a poll that sees the address go, a link that
// starts): a second or two, more on a loaded machine or under a sanitizer; nothing waits this
// long unless something is broken.
constexpr auto kStateLimit = 20s;
namespace peer_texts = peerlink::texts;
using peerlink::testing::kClientAddress;
using peerlink::testing::kPeerAddress;
using peerlink::testing::NamespacePair;
using peerlink::testing::PeerProcess;
using peerlink::testing::RunQuietly;

// The peer tool's line for a command, by either road.
bool IsCommand(const std::string& printed, std::string_view command) {
    return printed.find(fmt::format("{}{}{}", peer_texts::kFieldSeparator, command,
                                    peer_texts::kFieldSeparator)) != std::string::npos;
}

class AppInNamespaces : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to create network namespaces";
        namespaces_ = std::make_unique<NamespacePair>();
        if (!namespaces_->Ready())
            GTEST_SKIP() << "network namespaces with a veth pair could not be made here";
        peer_ =
            std::make_unique<PeerProcess>(namespaces_->Peer(), kClientAddress, EXHIBRA_PEER_TOOL);
        ASSERT_TRUE(peer_->NextLine(peer_texts::kPeerReadyLine)) << "the peer tool did not start";
    }

    // The next command the peer printed that is `command`, skipping others; waits `limit`.
    bool NextCommand(std::string_view command, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            const auto line = peer_->NextLine(peer_texts::kPeerOutputPrefix, left);
            if (!line)
                return false;
            if (IsCommand(*line, command))
                return true;
        }
    }
    bool StartApp(AppProcess& app) {
        return app.Start({"ip", "netns", "exec", namespaces_->Client()});
    }
    int InClient(const std::string& command) {
        return RunQuietly("ip -n " + namespaces_->Client() + " " + command);
    }

    std::unique_ptr<NamespacePair> namespaces_;
    std::unique_ptr<PeerProcess> peer_;
};

TEST_F(AppInNamespaces, LinkStartsAtLaunchSendsEveryThreeSecondsAndTheQuitSendsStop) {
    AppProcess app;
    const auto launched = Clock::now();
    ASSERT_TRUE(StartApp(app));
    ASSERT_TRUE(NextCommand(peer_texts::kStartCommandText, 2s)) << app.Output();
    EXPECT_LT(Clock::now() - launched, 2s);
    ASSERT_TRUE(NextCommand(peer_texts::kPeriodicCommandText, 4s));
    const auto first = Clock::now();
    ASSERT_TRUE(NextCommand(peer_texts::kPeriodicCommandText, 4s));
    const auto period = Clock::now() - first;
    EXPECT_GT(period, 2500ms);
    EXPECT_LT(period, 3500ms);

    ASSERT_TRUE(app.Signal(SIGTERM));
    EXPECT_TRUE(NextCommand(peer_texts::kStopCommandText, 2s));
    EXPECT_EQ(app.Wait(), 0) << app.Output();
}

TEST_F(AppInNamespaces, AddressRemovedStopsTheLinkAndPutBackStartsItAgain) {
    AppProcess app;
    ASSERT_TRUE(StartApp(app));
    ASSERT_TRUE(NextCommand(peer_texts::kStartCommandText, kStateLimit)) << app.Output();
    const std::string address = std::string(kClientAddress) + "/30 dev veth0";
    ASSERT_EQ(InClient("addr del " + address), 0);
    // The next poll stops the link; without its address nothing it sends reaches the peer.
    ASSERT_TRUE(app.ReadUntil(
        fmt::format(fmt::runtime(texts::LogMirroringState), texts::MirroringStoppedText),
        kStateLimit))
        << app.Output();
    EXPECT_FALSE(NextCommand(peer_texts::kPeriodicCommandText, 4s));

    ASSERT_EQ(InClient("addr add " + address), 0);
    ASSERT_EQ(InClient("route replace default via " + std::string(kPeerAddress)), 0);
    EXPECT_TRUE(NextCommand(peer_texts::kStartCommandText, kStateLimit)) << app.Output();
    EXPECT_TRUE(NextCommand(peer_texts::kPeriodicCommandText, kStateLimit));
}

}  // namespace
}  // namespace exhibra::app::testing

#include "peerlink/udp_messenger.h"

#include <gtest/gtest.h>

#include "peerlink/texts.h"

#include <atomic>
#include <future>

#include "support.h"

namespace exhibra::peerlink {
namespace {

using namespace testing;

// A started messenger "node" on free ports, with a probe standing in for the other node: the
// probe sits on the messenger's send port, so it gets requests and acknowledgements.
class MessengerTest : public ::testing::Test {
  protected:
    MessengerTest()
        : port_(FreeSessionPort()),
          probe_(port_),
          messenger_(port_ + 1, port_, "node", "name", kLoopback) {
        messenger_.SetOnMessage([this](const std::string& text, const EndPoint&) {
            {
                std::lock_guard lock(mutex_);
                messages_.push_back(text);
            }
            changed_.notify_all();
        });
    }

    // Sends the datagrams, then a short-form sentinel; once the sentinel has come out of
    // OnMessage, every datagram before it has been handled.
    std::vector<std::string> Deliver(const std::vector<std::string>& datagrams) {
        const std::string sentinel = Datagram({kTag, "end", "k", "node"});
        for (const auto& datagram : datagrams)
            probe_.SendTo(datagram, port_ + 1);
        probe_.SendTo(sentinel, port_ + 1);
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kWait,
                          [&] { return !messages_.empty() && messages_.back() == sentinel; });
        EXPECT_FALSE(messages_.empty());
        auto delivered = std::exchange(messages_, {});
        if (!delivered.empty() && delivered.back() == sentinel)
            delivered.pop_back();
        return delivered;
    }

    // What the messenger's callback uses is declared first, so that it outlives the messenger.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> messages_;
    int port_;
    UdpProbe probe_;
    UdpMessenger messenger_;
};

TEST_F(MessengerTest, AcceptsOnlyItsOwnDatagramsAndAcknowledgesOnlyTheFullForm) {
    messenger_.Start();
    auto delivered = Deliver({
        Datagram(
            {kTag, "ch", "cmd", "node", "peer", "7"}),  // full form: delivered and acknowledged
        Datagram({kTag, "ch", "short", "node"}),        // short form: delivered, never acknowledged
        Datagram({kTag, "ch", "seven", "node", "a", "b", "c"}),   // seven fields: short form
        Datagram({kTag, "ch", "self", "node", "node", "8"}),      // sender equals target: dropped
        Datagram({kTag, "ch", "other", "someone", "peer", "9"}),  // not addressed to us
        Datagram({kTag, "ch", "few"}),                            // too few fields
        Datagram({kTag, "ch", "badseq", "node", "peer", "x1"}),   // sequence not a number
        "FOREIGN|ch|tag|node|peer|10",                            // wrong tag
        "",                                                       // empty
        Datagram({kTag, "ch", kAck, "node", "peer", "55"}),  // acknowledgement of nothing pending
    });
    EXPECT_EQ(delivered,
              (std::vector<std::string>{Datagram({kTag, "ch", "cmd", "node", "peer", "7"}),
                                        Datagram({kTag, "ch", "short", "node"}),
                                        Datagram({kTag, "ch", "seven", "node", "a", "b", "c"})}));
    // Fields 2 and 6 copied, target and sender swapped into place, at the send port.
    EXPECT_EQ(probe_.Drain(),
              (std::vector<std::string>{Datagram({kTag, "ch", kAck, "peer", "node", "7"})}));
}

TEST(MessengerWithoutIdTest, AShortFormWithAnEmptyTargetIsDroppedAsItsSenderIsEmptyToo) {
    const int port = FreeSessionPort();
    UdpProbe probe(port);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> messages;
    UdpMessenger messenger(port + 1, port, "", "name", kLoopback);
    messenger.SetOnMessage([&](const std::string& text, const EndPoint&) {
        {
            std::lock_guard lock(mutex);
            messages.push_back(text);
        }
        changed.notify_all();
    });
    messenger.Start();
    // The full form, sent last, is for this node and marks the end of what was sent.
    const std::string full = Datagram({kTag, "ch", "cmd", "", "peer", "7"});
    probe.SendTo(Datagram({kTag, "ch", "short", ""}), port + 1);
    probe.SendTo(full, port + 1);
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kWait, [&] { return !messages.empty() && messages.back() == full; });
    EXPECT_EQ(messages, std::vector<std::string>{full});
    lock.unlock();
    messenger.Stop();
}

TEST_F(MessengerTest, AcknowledgementCallsBackOnceAndDuplicatesDoNothing) {
    messenger_.SetInterval(10s);  // no resend gets in the way
    messenger_.Start();
    std::atomic<int> acks{0};
    std::promise<EndPoint> acked_from;
    messenger_.Send("ch", "peer", "discover", true, [&](const EndPoint& from) {
        if (acks++ == 0)
            acked_from.set_value(from);
    });
    EXPECT_EQ(probe_.Next(), Datagram({kTag, "ch", kDiscover, "peer", "node", "1"}));
    EXPECT_EQ(messenger_.PendingCount(), 1u);

    Deliver({Datagram({kTag, "ch", kAck, "node", "peer", "1"}),
             Datagram({kTag, "ch", kAck, "node", "peer", "1"}),
             Datagram({kTag, "ch", kAck, "node", "peer", "2"})});
    EXPECT_EQ(acks, 1);
    EXPECT_EQ(acked_from.get_future().get(), Loopback(port_));
    EXPECT_EQ(messenger_.PendingCount(), 0u);
    EXPECT_TRUE(probe_.Drain().empty()) << "an acknowledgement is never acknowledged";
}

TEST_F(MessengerTest, MessageWithoutAckIsSentOnceAndStillTakesANumber) {
    messenger_.SetInterval(10ms);
    messenger_.Start();
    messenger_.Send("ch", "peer", "k", false, nullptr);
    messenger_.Send("ch", "peer", "k", true, nullptr);
    EXPECT_EQ(messenger_.LastSequence(), 2);
    EXPECT_EQ(messenger_.PendingCount(), 1u);
    EXPECT_EQ(probe_.Next(), Datagram({kTag, "ch", "k", "peer", "node", "1"}));
}

struct ResendCase {
    int32_t max_attempts;
    size_t sends;
};

void PrintTo(const ResendCase& c, std::ostream* out) {
    *out << c.max_attempts << " attempts";
}

class ResendTest : public MessengerTest, public ::testing::WithParamInterface<ResendCase> {};

TEST_P(ResendTest, UnansweredRequestIsSentMaxAttemptsTimesThenTimesOutOnce) {
    std::promise<void> timed_out;
    std::atomic<int> timeouts{0};
    messenger_.SetInterval(100ms);
    messenger_.SetMaxAttempts(GetParam().max_attempts);
    messenger_.SetOnTimeout([&] {
        if (timeouts++ == 0)
            timed_out.set_value();
    });
    messenger_.Start();
    const auto start = std::chrono::steady_clock::now();
    messenger_.Send("ch", "peer", "discover", true, [](const EndPoint&) { FAIL(); });
    ASSERT_EQ(timed_out.get_future().wait_for(kWait), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - start;
    auto sent = probe_.Drain();
    EXPECT_EQ(sent.size(), GetParam().sends);
    for (const auto& datagram : sent)
        EXPECT_EQ(datagram, Datagram({kTag, "ch", kDiscover, "peer", "node", "1"}));
    // The give-up comes at the first scan after the last send that finds it older than 100 ms.
    EXPECT_GE(took, 100ms * static_cast<int>(GetParam().sends));
    messenger_.Stop();
    EXPECT_EQ(timeouts, 1);
}

INSTANTIATE_TEST_SUITE_P(Attempts, ResendTest,
                         ::testing::Values(ResendCase{10, 10}, ResendCase{1, 1}, ResendCase{0, 1}));

TEST_F(MessengerTest, AfterStopNothingIsResentTimedOutOrReceived) {
    std::atomic<int> timeouts{0};
    messenger_.SetInterval(20ms);
    messenger_.SetMaxAttempts(2);
    messenger_.SetOnTimeout([&] { ++timeouts; });
    messenger_.Start();
    messenger_.Send("ch", "peer", "k", true, nullptr);
    ASSERT_TRUE(probe_.Next());
    messenger_.Stop();
    EXPECT_FALSE(messenger_.IsRunning());
    probe_.SendTo(Datagram({kTag, "ch", "late", "node", "peer", "3"}), port_ + 1);
    // Nothing can be awaited here: give a resend and a give-up several intervals to show up.
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(probe_.Drain().empty());
    EXPECT_EQ(timeouts, 0);
    std::lock_guard lock(mutex_);
    EXPECT_TRUE(messages_.empty());
}

TEST(MessengerPortTest, ListenerOnABusyPortReceivesNothingAndTheRequestTimesOut) {
    const int port = FreeSessionPort();
    UdpProbe busy(port + 1);  // takes the messenger's listening port first
    UdpMessenger messenger(port + 1, port, "node", "name", kLoopback);
    std::promise<void> timed_out;
    messenger.SetInterval(20ms);
    messenger.SetMaxAttempts(2);
    messenger.SetOnTimeout([&] { timed_out.set_value(); });
    messenger.Start();
    messenger.Send("ch", "peer", "k", true, nullptr);
    EXPECT_EQ(timed_out.get_future().wait_for(kWait), std::future_status::ready);
}

}  // namespace
}  // namespace exhibra::peerlink

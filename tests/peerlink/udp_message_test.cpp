/*
 * Checks the text form of a datagram in both directions: a message written out as the tag and five
 * fields, and text read back or refused. One parameterized body runs over a table of texts. Six
 * fields are read as the full form with its sequence number, while the cases with four, five or
 * seven give no sender and sequence 0.
 */
#include "peerlink/udp_message.h"

#include <gtest/gtest.h>

#include "peerlink/texts.h"
#include "support.h"

namespace exhibra::peerlink {
namespace {

using namespace testing;

TEST(UdpMessageTest, FullFormPutsKindBeforeTargetBeforeSender) {
    UdpMessage message;
    message.Channel = "chan";
    message.Kind = "discover";
    message.Target = "them";
    message.Sender = "me";
    message.Sequence = -12;
    EXPECT_EQ(message.ToString(), Datagram({kTag, "chan", kDiscover, "them", "me", "-12"}));
    EXPECT_EQ(message.GetBytes(), message.ToString());
}

// The last three members are not compared when the text is to be refused.
struct ParseCase {
    std::string text;
    bool valid;
    std::string target;
    std::string sender;
    int32_t sequence;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its text instead
// of dumping bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class UdpMessageParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UdpMessageParseTest, ReadsEitherFormOrRefuses) {
    const auto& c = GetParam();
    auto message = UdpMessage::Parse(c.text);
    ASSERT_EQ(message.has_value(), c.valid) << c.text;
    if (!message)
        return;
    EXPECT_EQ(message->Channel, "c");
    EXPECT_EQ(message->Kind, "k");
    EXPECT_EQ(message->Target, c.target);
    EXPECT_EQ(message->Sender, c.sender);
    EXPECT_EQ(message->Sequence, c.sequence);
    EXPECT_FALSE(message->IsOutgoing);
}

// A '|' inside a target shifts the count: "a|b" makes seven fields, so the target is read as "a"
// and the rest is dropped. -2147483648 just fits int32_t; 2147483648 is one too high and is
// refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Forms, UdpMessageParseTest,
    ::testing::Values(
        ParseCase{Datagram({kTag, "c", "k", "t", "s", "42"}), true, "t", "s", 42},
        ParseCase{Datagram({kTag, "c", "k", "t", "s", "-2147483648"}), true, "t", "s", INT32_MIN},
        ParseCase{Datagram({kTag, "c", "k", "t"}), true, "t", "", 0},
        ParseCase{Datagram({kTag, "c", "k", "t", "s"}), true, "t", "", 0},
        ParseCase{Datagram({kTag, "c", "k", "t", "s", "9", "x"}), true, "t", "", 0},
        ParseCase{Datagram({kTag, "c", "k", "a", "b", "s", "1"}), true, "a", "",
                  0},                                                         // '|' in a name
        ParseCase{Datagram({kTag, "c", "k", "", "", ""}), false, "", "", 0},  // empty sequence
        ParseCase{Datagram({kTag, "c", "k", "t", "s", "12x"}), false, "", "", 0},
        ParseCase{Datagram({kTag, "c", "k", "t", "s", " 12"}), false, "", "", 0},
        ParseCase{Datagram({kTag, "c", "k", "t", "s", "2147483648"}), false, "", "", 0},
        ParseCase{Datagram({kTag, "c", "k"}), false, "", "", 0},
        ParseCase{"OTHER|c|k|t|s|1", false, "", "", 0}, ParseCase{"", false, "", "", 0}));

}  // namespace
}  // namespace exhibra::peerlink

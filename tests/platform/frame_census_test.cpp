// The frame census: what the document shown holds follows the frames' reports in the order they
// came, and a report of a document that is gone cannot make the one shown look clean.
#include "platform/frame_census.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace exhibra::platform {
namespace {

constexpr const char* kOwn = "http://own.test";
constexpr const char* kOther = "http://ads.example";

struct Commit {
    std::string url;
};
struct Start {
    FrameReport report;
};
struct End {
    std::string frame;
};
using Event = std::variant<Commit, Start, End>;

Event Top(std::string frame, std::string origin) {
    return Start{FrameReport{std::move(frame), true, origin, origin}};
}
Event Sub(std::string frame, std::string origin, std::string top = kOwn) {
    return Start{FrameReport{std::move(frame), false, std::move(origin), std::move(top)}};
}

struct CensusCase {
    const char* name;
    std::vector<Event> events;
    std::optional<bool> holds_foreign_frame;  // nullopt: nothing shown
    bool holds_opaque_frame = false;
};

class FrameCensusTest : public ::testing::TestWithParam<CensusCase> {};

TEST_P(FrameCensusTest, TellsWhetherTheDocumentShownHoldsAForeignOrOpaqueFrame) {
    FrameCensus census;
    for (const Event& event : GetParam().events) {
        if (const auto* commit = std::get_if<Commit>(&event)) {
            census.Committed(commit->url);
        } else if (const auto* start = std::get_if<Start>(&event)) {
            census.Started(start->report);
        } else {
            census.Ended(std::get<End>(event).frame);
        }
    }
    const auto shown = census.Shown();
    ASSERT_EQ(shown.has_value(), GetParam().holds_foreign_frame.has_value());
    if (shown) {
        EXPECT_EQ(shown->holds_foreign_frame, *GetParam().holds_foreign_frame);
        EXPECT_EQ(shown->holds_opaque_frame, GetParam().holds_opaque_frame);
    }
}

const Commit kPage{"http://own.test/index.html"};

INSTANTIATE_TEST_SUITE_P(
    Reports, FrameCensusTest,
    ::testing::Values(
        CensusCase{"NothingCommitted", {Top("m", kOwn)}, std::nullopt},
        CensusCase{"OnlyTheDocument", {kPage, Top("m", kOwn)}, false},
        // Until the document has spoken for itself, nothing vouches for its frames.
        CensusCase{"DocumentNotReportedYet", {kPage}, true},
        CensusCase{"FrameOfItsOrigin", {kPage, Top("m", kOwn), Sub("a", kOwn)}, false},
        CensusCase{"FrameOfAnotherOrigin", {kPage, Top("m", kOwn), Sub("a", kOther)}, true},
        CensusCase{"OpaqueFrame", {kPage, Top("m", kOwn), Sub("a", "null")}, true, true},
        CensusCase{"OpaqueFrameBeforeTheDocumentSpoke", {kPage, Sub("a", "null")}, true, true},
        CensusCase{"OpaqueFrameGone",
                   {kPage, Top("m", kOwn), Sub("a", "null"), Sub("b", kOther), End{"a"}},
                   true},
        CensusCase{"ForeignFrameGone",
                   {kPage, Top("m", kOwn), Sub("a", kOther), Sub("b", kOwn), End{"a"}},
                   false},
        CensusCase{"AnotherFrameGoneTheForeignStays",
                   {kPage, Top("m", kOwn), Sub("a", kOther), Sub("b", kOwn), End{"b"}},
                   true},
        CensusCase{"AFrameNavigatedToAnotherOrigin",
                   {kPage, Top("m", kOwn), Sub("a", kOwn), End{"a"}, Sub("a2", kOther)},
                   true},
        CensusCase{
            "EndOfAFrameNeverSeen", {kPage, Top("m", kOwn), Sub("a", kOther), End{"x"}}, true},
        // The document goes before the next one commits: nothing vouches for what asks then.
        CensusCase{"DocumentGone", {kPage, Top("m", kOwn), End{"m"}}, true},
        CensusCase{
            "NewDocumentDropsTheOldFrames",
            {kPage, Top("m", kOwn), Sub("a", kOther), Commit{"http://own.test/2"}, Top("m2", kOwn)},
            false},
        // Reports of a document in another process may come after the next one committed: a
        // frame that names another top belongs to a document no longer shown.
        CensusCase{"LateFrameOfTheDocumentBefore",
                   {Commit{"http://ads.example/"}, Top("f", kOther), kPage, Top("m", kOwn),
                    Sub("late", "null", kOther), End{"f"}},
                   false},
        CensusCase{"LateFrameBeforeTheNewDocumentSpoke",
                   {Commit{"http://ads.example/"}, Top("f", kOther), kPage,
                    Sub("late", kOther, kOther), Top("m", kOwn)},
                   false},
        // A page back from the cache: its frames may speak before the document does.
        CensusCase{
            "RestoredFramesBeforeTheDocument", {kPage, Sub("a", kOther), Top("m", kOwn)}, true},
        // A frame that cannot name its top is counted.
        CensusCase{
            "FrameThatCannotNameItsTop", {kPage, Top("m", kOwn), Sub("a", kOther, "null")}, true},
        // Under an opaque top (a local file) frames cannot be told apart by their top: all count.
        CensusCase{"OpaqueDocumentWithAForeignFrame",
                   {Commit{"file:///docs/"}, Top("m", "null"), Sub("a", kOther, "null")},
                   true},
        CensusCase{"OpaqueDocumentWithAnOpaqueFrame",
                   {Commit{"file:///docs/"}, Top("m", "null"), Sub("a", "null", "file://")},
                   true,
                   true},
        CensusCase{"OpaqueDocumentAlone", {Commit{"file:///docs/"}, Top("m", "null")}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCensus, ClearShowsNothingUntilTheNextCommit) {
    FrameCensus census;
    census.Committed("http://own.test/");
    census.Started(FrameReport{"m", true, kOwn, kOwn});
    census.Clear();
    EXPECT_EQ(census.Shown(), std::nullopt);
    census.Committed("http://own.test/again");
    census.Started(FrameReport{"m2", true, kOwn, kOwn});
    EXPECT_EQ(census.Shown(), (ShownDocument{"http://own.test/again", false}));
}

}  // namespace
}  // namespace exhibra::platform

// A file replacement whose small body waits in memory: what is on disk at each step, and what
// the target holds at the end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/data/atomic_file.h"
#include "test_support.h"

namespace exhibra::app::data {
namespace {

using namespace testing;

// One run of the replacement: how many bytes may wait in memory and the pieces appended in order.
struct HeldCase {
    const char* name;
    size_t held_bytes;
    std::vector<std::string> pieces;
    // The temporary file's content once every piece is in; nullopt: there is no file yet.
    std::optional<std::string> on_disk_before_commit;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldReplacement : public ::testing::TestWithParam<HeldCase> {
  protected:
    // The replacement's temporary files in the folder, by content.
    std::vector<std::string> Unfinished() const {
        // Directory order is unspecified, which does not matter here as the cases expect one such
        // file at most.
        std::vector<std::string> contents;
        for (const auto& entry : fs::directory_iterator(folders_.Store()))
            if (IsUnfinishedFileName(entry.path().filename().string()))
                contents.push_back(ReadFile(entry.path()));
        return contents;
    }

    TempFolders folders_;
};

TEST_P(HeldReplacement, GoesToDiskOnlyBeyondItsMemoryAndEndsWhole) {
    const HeldCase& c = GetParam();
    fs::create_directories(folders_.Store());
    const fs::path target = folders_.Store() / "copy.jpg";
    WriteFile(target, "old");
    std::string whole;
    {
        // The inner scope destroys the replacement before the last checks, so they also cover what
        // its destructor does after a commit.
        FileReplacement replacement(target, c.held_bytes);
        for (const std::string& piece : c.pieces) {
            replacement.Append(piece);
            whole += piece;
        }
        EXPECT_EQ(Unfinished(), c.on_disk_before_commit
                                    ? std::vector<std::string>{*c.on_disk_before_commit}
                                    : std::vector<std::string>{});
        // Readers of the target see the old content until Commit, even when the new bytes are
        // already on disk.
        EXPECT_EQ(ReadFile(target), "old");
        replacement.Commit();
    }
    EXPECT_EQ(ReadFile(target), whole);
    EXPECT_EQ(Unfinished(), std::vector<std::string>{});
}

// The limit is inclusive: 3 + 3 = 6 bytes still fit into 6, while 3 + 4 = 7 exceed 4 and the
// waiting "abc" is written ahead of "defg". With a limit of 0 the first piece goes straight to
// disk. With no pieces, Commit still replaces "old" by an empty file.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldReplacement,
    ::testing::Values(HeldCase{"WithinTheLimitNoFileUntilCommit", 6, {"abc", "def"}, std::nullopt},
                      HeldCase{"BeyondTheLimitWhatWaitedGoesFirst", 4, {"abc", "defg"}, "abcdefg"},
                      HeldCase{"NoLimitTheFirstPieceMakesTheFile", 0, {"abc"}, "abc"},
                      HeldCase{"NothingCameAnEmptyCopy", 6, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Without Commit the destructor has to undo everything. With a limit of 4, "ab" never leaves
// memory, whereas "abc" and "defg" make 7 bytes and so a temporary file that must be removed.
TEST(HeldReplacementDropped, LeavesTheTargetAndNoFile) {
    TempFolders folders;
    fs::create_directories(folders.Store());
    const fs::path target = folders.Store() / "copy.jpg";
    WriteFile(target, "old");
    for (const std::vector<std::string>& pieces :
         {std::vector<std::string>{"ab"}, std::vector<std::string>{"abc", "defg"}}) {
        {
            FileReplacement replacement(target, 4);
            for (const std::string& piece : pieces)
                replacement.Append(piece);
        }
        EXPECT_EQ(ReadFile(target), "old");
        // The one entry left is the target itself; counting all entries would catch a leftover
        // under whatever name.
        EXPECT_EQ(std::distance(fs::directory_iterator(folders.Store()), {}), 1);
    }
}

}  // namespace
}  // namespace exhibra::app::data

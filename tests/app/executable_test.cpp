// The exhibra executable on the headless backend: its launch road and a clean exit on signals.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/texts.h"
#include "app_process.h"
#include "platform/binary_plist.h"

namespace exhibra::app::testing {
namespace {

using namespace std::chrono_literals;

class Executable : public ::testing::TestWithParam<int> {};

TEST_P(Executable, StartsHeadlessLogsItsLaunchRoadAndExitsCleanlyOnASignal) {
    // The mirroring link starts when the machine has an address: on loopback, not the
    // machine's networks.
    AppProcess app(LoopbackPeerConfiguration());
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(app.ReadUntil(texts::LaunchPollingStarted, 20s)) << app.Output();
    const auto& output = app.Output();
    EXPECT_NE(output.find("on the headless backend"), std::string::npos);
    EXPECT_LT(output.find(texts::LogWillFinishLaunching), output.find(texts::LaunchWindowShown));

    ASSERT_TRUE(app.Signal(GetParam()));
    EXPECT_TRUE(app.ReadUntil("Exit status 0", 20s)) << app.Output();
    EXPECT_EQ(app.Wait(), 0) << app.Output();
}

// Stored defaults that libplist could not parse without exhausting the stack: the executable
// starts without them, logs that, and leaves the file where it is, as it was.
TEST(ExecutableDefaults, StartsWithoutADeepDefaultsFileAndLeavesIt) {
    AppProcess app(LoopbackPeerConfiguration());
    const std::string deep = platform::testing::DeepBinaryPlist();
    const auto file = app.Folder() / "defaults.plist";
    std::ofstream(file, std::ios::binary) << deep;
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(app.ReadUntil(texts::LaunchPollingStarted, 20s)) << app.Output();
    EXPECT_NE(app.Output().find(file.string() + " cannot be read"), std::string::npos)
        << app.Output();
    ASSERT_TRUE(app.Signal(SIGTERM));
    EXPECT_EQ(app.Wait(), 0) << app.Output();
    std::ifstream left(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), std::istreambuf_iterator<char>()),
              deep);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".unreadable"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Executable, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
}  // namespace exhibra::app::testing

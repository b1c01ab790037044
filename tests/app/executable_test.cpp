// The exhibra executable on the headless backend: its launch road and a clean exit on signals.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/texts.h"
#include "shell/loopback_peer.h"

extern char** environ;

namespace exhibra::app {
namespace {

using Clock = std::chrono::steady_clock;

class Executable : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("exhibra-exe-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(folder_ / "bundle");
        // The mirroring link starts when the machine has an address: on loopback, not the
        // machine's networks.
        std::ofstream(folder_ / "bundle" / std::string(texts::ConfigFileName))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>"
            << texts::ConfigPeerBroadcastAddressKey << "</key><string>127.0.0.1</string><key>"
            << texts::ConfigPeerPortKey << "</key><string>" << testing::FreePeerPort()
            << "</string></dict></plist>\n";
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    void Start() {
        int pipe_fds[2];
        ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
        std::vector<std::string> env = {"EXHIBRA_BUNDLE=" + (folder_ / "bundle").string(),
                                        "EXHIBRA_DOCUMENTS=" + (folder_ / "Documents").string(),
                                        "EXHIBRA_DEFAULTS=" + (folder_ / "defaults.plist").string(),
                                        "HOME=" + folder_.string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = EXHIBRA_EXECUTABLE;
        std::string flag = "--headless";
        char* argv[] = {program.data(), flag.data(), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[1]);
        out_ = pipe_fds[0];
    }

    // Reads output until `needle` appears or the deadline passes.
    bool ReadUntil(std::string_view needle, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (output_.find(needle) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = read(out_, buffer, sizeof buffer);
            if (got <= 0)
                return output_.find(needle) != std::string::npos;
            output_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

TEST_P(Executable, StartsHeadlessLogsItsLaunchRoadAndExitsCleanlyOnASignal) {
    Start();
    ASSERT_TRUE(ReadUntil(texts::LaunchPollingStarted, std::chrono::seconds(20))) << output_;
    EXPECT_NE(output_.find("on the headless backend"), std::string::npos);
    EXPECT_LT(output_.find(texts::LogWillFinishLaunching), output_.find(texts::LaunchWindowShown));

    ASSERT_EQ(kill(pid_, GetParam()), 0);
    EXPECT_TRUE(ReadUntil("Exit status 0", std::chrono::seconds(20))) << output_;
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(status)) << output_;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, Executable, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
}  // namespace exhibra::app

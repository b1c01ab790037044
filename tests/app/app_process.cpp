/*
 * Runs the exhibra executable in a child process whose files and settings all sit in one temporary
 * folder, and collects what it prints. The constructor lays the folder out, Start spawns the child
 * with both output streams on one pipe, and ReadUntil moves text from that pipe into output_. The
 * process id stays positive only between a successful Start and Wait; Signal, Wait and the
 * destructor go by that. Wait reads nothing, so Output() holds just what ReadUntil has taken in.
 */
#include "app_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>

#include "app/texts.h"
#include "shell/loopback_peer.h"

namespace exhibra::app::testing {

using Clock = std::chrono::steady_clock;

AppProcess::AppProcess(const std::string& bundle_config) {
    std::random_device random;
    // Two random numbers in the name keep test processes that run side by side out of one
    // another's folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("exhibra-exe-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_ / "bundle");
    if (!bundle_config.empty())
        std::ofstream(folder_ / "bundle" / std::string(texts::ConfigFileName)) << bundle_config;
}

AppProcess::~AppProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool AppProcess::Start(const std::vector<std::string>& prefix) {
    int pipe_fds[2];
    // Both pipe ends close on exec; the copies made by dup2 do not, so the child keeps the pipe
    // only as its stdout and stderr.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    std::vector<std::string> env = {"EXHIBRA_BUNDLE=" + (folder_ / "bundle").string(),
                                    "EXHIBRA_DOCUMENTS=" + (folder_ / "Documents").string(),
                                    "EXHIBRA_DEFAULTS=" + (folder_ / "defaults.plist").string(),
                                    "HOME=" + folder_.string(),
                                    "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    // These pointers lead into the strings of env, which must stay unchanged until the spawn is
    // done.
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = prefix;
    args.push_back(EXHIBRA_EXECUTABLE);
    args.push_back("--headless");
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // As long as the parent held the write end, read would never report the end of output after
    // the child exits.
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
    if (spawned != 0)
        pid_ = -1;
    return spawned == 0;
}

bool AppProcess::ReadUntil(std::string_view needle, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (output_.find(needle) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A poll that times out or is interrupted comes back here, so the deadline alone ends the
        // wait.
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

bool AppProcess::Signal(int signal) {
    return pid_ > 0 && kill(pid_, signal) == 0;
}

int AppProcess::Wait() {
    if (pid_ <= 0)
        return -1;
    int status = 0;
    const bool waited = waitpid(pid_, &status, 0) == pid_;
    // Once reaped, the id may be given to another process; clearing it keeps Signal and the
    // destructor away from that one.
    pid_ = -1;
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LoopbackPeerConfiguration() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" +
           std::string(texts::ConfigPeerBroadcastAddressKey) +
           "</key><string>127.0.0.1</string><key>" + std::string(texts::ConfigPeerPortKey) +
           "</key><string>" + std::to_string(FreePeerPort()) + "</string></dict></plist>\n";
}

}  // namespace exhibra::app::testing

/*
 * Runs one child process and keeps its exit status once the child is reaped. The constructor
 * prepares the strings and pointer arrays, then forks; Running polls the child without blocking,
 * and WaitFor and Stop build on it. Once status_ is set, pid_ is no longer used for waiting or
 * signals, since the system may give that number to another process.
 */
#include "child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace exhibra::demo {
namespace {

int ExitCode(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // Shells report signals the same way: SIGTERM, 15, gives 143 and SIGKILL, 9, gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           std::vector<std::pair<std::string, std::string>> env,
                           std::optional<int> stdout_fd) {
    if (argv.empty())
        throw std::invalid_argument("ChildProcess: no program");
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // Matching with the '=' keeps longer names: an override of HOME drops HOME=/x but not
        // HOMEPAGE=/x.
        for (const auto& [name, value] : env)
            replaced = replaced || entry.starts_with(name + "=");
        if (!replaced)
            env_texts.push_back(entry);
    }
    for (const auto& [name, value] : env)
        env_texts.push_back(name + "=" + value);

    // Built before the fork, so the child need not build them; the pointers refer into argv and
    // env_texts, which must not change from here on.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_texts)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string program = argv[0];
    const int out = stdout_fd.value_or(-1);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    if (pid_ == 0) {
        // Only async-signal-safe calls here. A child outlives no parent: the demo's and the
        // tests' helpers must not linger when those crash.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (out >= 0)
            dup2(out, STDOUT_FILENO);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when exec fails; the parent sees that as exit status 127, not as an
        // exception.
        _exit(127);
    }
}

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Running() {
    if (status_ || pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = ExitCode(status);
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running()) {
        // Checked after Running, so even a limit of 0 reports a child that has already exited.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (Running()) {
        kill(pid_, SIGTERM);
        if (!WaitFor(grace)) {
            kill(pid_, SIGKILL);
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_)
                status_ = ExitCode(status);
        }
    }
    return status_.value_or(-1);
}

}  // namespace exhibra::demo

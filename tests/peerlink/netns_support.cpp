/*
 * Builds a two-host network out of kernel namespaces, mostly through the ip command, and runs a
 * tool inside it. A NamespacePair has to exist and report ready first; a PeerProcess is then
 * spawned in one namespace by name, while EnterNamespace switches the calling thread into another.
 * A failed system call or command shows as a false flag or as NextLine returning nothing, so
 * callers have to check. The tool's output flows through a pipe into buffer_, from which NextLine
 * cuts lines.
 */
#include "netns_support.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace exhibra::peerlink::testing {
namespace {

// Namespaces left by an earlier run that died before its clean-up (a crash skips destructors):
// ours carry the creating process id, so those of processes that are gone can go.
void DeleteStaleNamespaces() {
    std::unique_ptr<FILE, int (*)(FILE*)> list(::popen("ip netns list 2>/dev/null", "r"), ::pclose);
    if (!list)
        return;
    char entry[256];
    while (std::fgets(entry, sizeof entry, list.get())) {
        // The list may add an id after the name: "exhibra-peer-41-0 (id: 1)" is cut to
        // "exhibra-peer-41-0".
        std::string name(entry, std::strcspn(entry, " \n"));
        for (std::string_view prefix : {"exhibra-client-", "exhibra-peer-"}) {
            if (!name.starts_with(prefix))
                continue;
            // atoi stops at the second dash, so "exhibra-client-4123-0" gives 4123. Text without a
            // number gives 0, which must not reach kill: there it means the caller's own process
            // group.
            auto pid = std::atoi(name.c_str() + prefix.size());
            // Signal 0 only probes. A live process of another user fails with EPERM instead of
            // ESRCH, and its namespaces stay.
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
                RunQuietly("ip netns del " + name);
        }
    }
}

}  // namespace

int RunQuietly(const std::string& command) {
    // This is the wait status of the shell, not the bare exit code: exit code 1 comes back as 256,
    // so compare with zero only.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

NamespacePair::NamespacePair() {
    DeleteStaleNamespaces();
    static std::atomic<int> counter{0};
    // The counter separates pairs made within one process: process 4123 gets 4123-0, then 4123-1.
    const auto suffix = fmt::format("{}-{}", ::getpid(), counter++);
    client_ = "exhibra-client-" + suffix;
    peer_ = "exhibra-peer-" + suffix;
    if (RunQuietly("ip netns add " + client_) != 0)
        return;
    if (RunQuietly("ip netns add " + peer_) != 0)
        return;
    const std::string in_client = "ip -n " + client_ + " ";
    const std::string in_peer = "ip -n " + peer_ + " ";
    // The chain stops at the first failure, and its order matters: a default route is accepted
    // only once its gateway is reachable through an interface that is up. The /30 has exactly two
    // host addresses, one for each end.
    ready_ =
        RunQuietly(in_client + "link add veth0 type veth peer name veth1 netns " + peer_) == 0 &&
        RunQuietly(in_client + "addr add " + std::string(kClientAddress) + "/30 dev veth0") == 0 &&
        RunQuietly(in_peer + "addr add " + std::string(kPeerAddress) + "/30 dev veth1") == 0 &&
        RunQuietly(in_client + "link set lo up") == 0 &&
        RunQuietly(in_peer + "link set lo up") == 0 &&
        RunQuietly(in_client + "link set veth0 up") == 0 &&
        RunQuietly(in_peer + "link set veth1 up") == 0 &&
        RunQuietly(in_client + "route add default via " + std::string(kPeerAddress)) == 0 &&
        RunQuietly(in_peer + "route add default via " + std::string(kClientAddress)) == 0;
}

NamespacePair::~NamespacePair() {
    // Also runs after the constructor gave up early; deleting a name that does not exist just
    // fails quietly.
    RunQuietly("ip netns del " + client_);
    RunQuietly("ip netns del " + peer_);
}

// A network namespace belongs to a thread, so the way home is taken from thread-self; /proc/self
// would describe the main thread.
EnterNamespace::EnterNamespace(const std::string& name)
    : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    Fd target(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    entered_ = home_.Valid() && target.Valid() && ::setns(target.Get(), CLONE_NEWNET) == 0;
}

EnterNamespace::~EnterNamespace() {
    if (entered_)
        ::setns(home_.Get(), CLONE_NEWNET);
}

PeerProcess::PeerProcess(const std::string& name_space, std::string_view serves,
                         const std::string& tool) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return;
    output_ = Fd(pipe_fds[0]);
    // Closed when the constructor returns, leaving the write end to the child, so reading ends
    // once the tool has exited.
    Fd write_end(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.Get(), STDOUT_FILENO);
    std::string name(serves);
    const char* argv[] = {"ip",         "netns",  "exec",       name_space.c_str(),
                          tool.c_str(), "--name", name.c_str(), nullptr};
    if (posix_spawnp(&pid_, "ip", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

PeerProcess::~PeerProcess() {
    Stop();
}

void PeerProcess::Stop() {
    // Makes a second Stop harmless, and keeps -1 from kill, where it would signal every process it
    // may.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Lines without the prefix are consumed and lost: with "log\nready\n" buffered, asking for "ready"
// drops "log". Lines already buffered are looked at before the time limit.
std::optional<std::string> PeerProcess::NextLine(std::string_view prefix,
                                                 std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            auto line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (line.starts_with(prefix))
                return line;
            continue;
        }
        // Rounded up, so 0.4 ms left becomes a wait of 1 ms rather than an early time-out.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0 || !output_.Valid())
            return std::nullopt;
        pollfd poll_fd{output_.Get(), POLLIN, 0};
        if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[4096];
        auto got = ::read(output_.Get(), chunk, sizeof chunk);
        if (got <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace exhibra::peerlink::testing

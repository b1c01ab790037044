// The mirroring client and the peer tool on the real ports with real limited broadcast, each in
// a network namespace of its own joined by a veth pair; nothing leaves the machine.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "peerlink/mirror_client.h"
#include "peerlink/texts.h"
#include "support.h"

extern char** environ;

namespace exhibra::peerlink {
namespace {

using namespace testing;

constexpr std::string_view kClientAddress = "10.213.0.1";
constexpr std::string_view kPeerAddress = "10.213.0.2";

int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Namespaces left by an earlier run that died before its clean-up (a crash skips destructors):
// ours carry the creating process id, so those of processes that are gone can go.
void DeleteStaleNamespaces() {
    std::unique_ptr<FILE, int (*)(FILE*)> list(::popen("ip netns list 2>/dev/null", "r"), ::pclose);
    if (!list)
        return;
    char entry[256];
    while (std::fgets(entry, sizeof entry, list.get())) {
        std::string name(entry, std::strcspn(entry, " \n"));
        for (std::string_view prefix : {"exhibra-client-", "exhibra-peer-"}) {
            if (!name.starts_with(prefix))
                continue;
            auto pid = std::atoi(name.c_str() + prefix.size());
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
                Run("ip netns del " + name);
        }
    }
}

// Two namespaces with a veth pair between them, each routing by default through the other;
// deleted again on destruction, also when the test fails.
class NamespacePair {
  public:
    NamespacePair() {
        DeleteStaleNamespaces();
        static std::atomic<int> counter{0};
        const auto suffix = fmt::format("{}-{}", ::getpid(), counter++);
        client_ = "exhibra-client-" + suffix;
        peer_ = "exhibra-peer-" + suffix;
        if (Run("ip netns add " + client_) != 0)
            return;
        if (Run("ip netns add " + peer_) != 0)
            return;
        const std::string in_client = "ip -n " + client_ + " ";
        const std::string in_peer = "ip -n " + peer_ + " ";
        ready_ =
            Run(in_client + "link add veth0 type veth peer name veth1 netns " + peer_) == 0 &&
            Run(in_client + "addr add " + std::string(kClientAddress) + "/30 dev veth0") == 0 &&
            Run(in_peer + "addr add " + std::string(kPeerAddress) + "/30 dev veth1") == 0 &&
            Run(in_client + "link set lo up") == 0 && Run(in_peer + "link set lo up") == 0 &&
            Run(in_client + "link set veth0 up") == 0 && Run(in_peer + "link set veth1 up") == 0 &&
            Run(in_client + "route add default via " + std::string(kPeerAddress)) == 0 &&
            Run(in_peer + "route add default via " + std::string(kClientAddress)) == 0;
    }
    ~NamespacePair() {
        Run("ip netns del " + client_);
        Run("ip netns del " + peer_);
    }
    bool Ready() const { return ready_; }
    const std::string& Client() const { return client_; }
    const std::string& Peer() const { return peer_; }

  private:
    std::string client_;
    std::string peer_;
    bool ready_ = false;
};

// Moves the calling thread (and the threads it starts from now on) into a namespace; back out
// on destruction.
class EnterNamespace {
  public:
    explicit EnterNamespace(const std::string& name)
        : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        Fd target(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
        entered_ = home_.Valid() && target.Valid() && ::setns(target.Get(), CLONE_NEWNET) == 0;
    }
    ~EnterNamespace() {
        if (entered_)
            ::setns(home_.Get(), CLONE_NEWNET);
    }
    bool Entered() const { return entered_; }

  private:
    Fd home_;
    bool entered_ = false;
};

// The peer tool in the peer namespace, its output read line by line.
class PeerProcess {
  public:
    PeerProcess(const std::string& name_space, std::string_view serves) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            return;
        output_ = Fd(pipe_fds[0]);
        Fd write_end(pipe_fds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, write_end.Get(), STDOUT_FILENO);
        std::string name(serves);
        const char* argv[] = {"ip",     "netns",      "exec", name_space.c_str(), EXHIBRA_PEER_TOOL,
                              "--name", name.c_str(), nullptr};
        if (posix_spawnp(&pid_, "ip", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PeerProcess() { Stop(); }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // The next line the tool printed that starts with `prefix`, waiting at most kWait.
    std::optional<std::string> NextLine(std::string_view prefix) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        for (;;) {
            auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                auto line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.starts_with(prefix))
                    return line;
                continue;
            }
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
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

  private:
    pid_t pid_ = -1;
    Fd output_;
    std::string buffer_;
};

std::string S(std::string_view text) {
    return std::string(text);
}

TEST(NetnsTest, RealBroadcastDiscoveryLinkCommandsAndACutLink) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create network namespaces; real-broadcast test skipped";
    NamespacePair namespaces;
    if (!namespaces.Ready())
        GTEST_SKIP() << "network namespaces with a veth pair could not be made here; "
                        "real-broadcast test skipped";

    PeerProcess peer(namespaces.Peer(), kClientAddress);
    ASSERT_TRUE(peer.NextLine(texts::kPeerReadyLine)) << "the peer tool did not start";

    EnterNamespace inside(namespaces.Client());
    ASSERT_TRUE(inside.Entered());
    StatusRecorder statuses;
    MirrorOptions options;  // as the application makes them
    options.Timeout = 1s;
    options.Interval = 100ms;
    options.Retries = 1;
    options.StatusCallback = statuses.Callback();
    const std::string id = "exhibra-app";
    const std::string name(kClientAddress);
    auto line = [&](std::string_view command) { return Datagram({kTag, id, command, name}); };

    // Default broadcast address and the real ports.
    MirrorClient client(id, name, texts::kDefaultSessionPort, options);
    client.SendStartCommand();  // still discovering: a datagram
    ASSERT_TRUE(statuses.WaitForCount(2));
    EXPECT_EQ(statuses.Statuses(),
              (std::vector<std::string>{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent)}));
    auto session = client.Session();
    ASSERT_TRUE(Eventually([&] { return session->CurrentState() == &session->Connected(); }));
    EXPECT_EQ(client.Session()->Link().RemoteEndPoint(),
              RequireEndPoint(kPeerAddress, texts::kDefaultSessionPort));
    client.SendPeriodicCommand();
    client.SendStopCommand();

    auto udp = [](const std::string& text) {
        return fmt::format(fmt::runtime(texts::kPeerDatagramFormat), text);
    };
    auto tcp = [](const std::string& text) {
        return fmt::format(fmt::runtime(texts::kPeerLineFormat), text);
    };
    const auto discover = udp(Datagram({kTag, id, kDiscover, name, id, "1"}));
    const auto last = tcp(line(texts::kStopCommandText));
    std::vector<std::string> printed;
    while (printed.empty() || printed.back() != last) {
        auto next = peer.NextLine(texts::kPeerOutputPrefix);
        if (!next)
            break;
        // A request resent before its acknowledgement came back is the same request.
        if (*next != discover || printed.empty())
            printed.push_back(*next);
    }
    ASSERT_EQ(printed.size(), 4u) << ::testing::PrintToString(printed);
    EXPECT_EQ(printed[0], discover);
    // Sent right after the constructor: a datagram, unless the link was up first.
    EXPECT_THAT(printed[1], ::testing::AnyOf(udp(line(texts::kStartCommandText)),
                                             tcp(line(texts::kStartCommandText))));
    EXPECT_EQ(printed[2], tcp(line(texts::kPeriodicCommandText)));
    EXPECT_EQ(printed[3], last);

    // Cut: the peer goes away. The next command finds the link closed, the reconnect is refused
    // and the new discovery goes unanswered.
    peer.Stop();
    client.SendPeriodicCommand();
    ASSERT_TRUE(statuses.WaitForCount(4));
    EXPECT_EQ(statuses.Statuses(),
              (std::vector<std::string>{S(texts::kPeerFoundEvent), S(texts::kConnectedEvent),
                                        S(texts::kNotConnectedStatus),
                                        S(texts::kDiscoveryTimeoutEvent)}));
    EXPECT_TRUE(Eventually([&] { return session->CurrentState() == &session->Idle(); }));
    client.Stop();
}

}  // namespace
}  // namespace exhibra::peerlink

// Network namespaces for tests that use real broadcast: two namespaces joined by a veth pair,
// each routing by default through the other, and the peer tool run inside one of them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "peerlink/socket.h"

namespace exhibra::peerlink::testing {

inline constexpr std::string_view kClientAddress = "10.213.0.1";
inline constexpr std::string_view kPeerAddress = "10.213.0.2";

// Runs a shell command quietly; its exit status.
int RunQuietly(const std::string& command);

// Two namespaces with a veth pair between them (veth0 in the client's, veth1 in the peer's),
// each routing by default through the other; deleted again on destruction, also when the test
// fails. Names carry the creating process id, so namespaces left by a crashed run are removed.
class NamespacePair {
  public:
    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;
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
    explicit EnterNamespace(const std::string& name);
    ~EnterNamespace();
    bool Entered() const { return entered_; }

  private:
    Fd home_;
    bool entered_ = false;
};

// The peer tool (`tool`) in a namespace, serving `serves`, its output read line by line.
class PeerProcess {
  public:
    PeerProcess(const std::string& name_space, std::string_view serves, const std::string& tool);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    void Stop();
    // The next line the tool printed that starts with `prefix`, waiting at most `limit`.
    std::optional<std::string> NextLine(std::string_view prefix,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    pid_t pid_ = -1;
    Fd output_;
    std::string buffer_;
};

}  // namespace exhibra::peerlink::testing

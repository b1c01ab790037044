// The serial worker that opens the mirroring facades and runs their commands and stops off the
// main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/worker_pool.h"

namespace exhibra::peerlink {
class MirrorClient;
}

namespace exhibra::app {

// A command may wait for the peer's echo; on this worker the main thread never does. Commands
// run one at a time in the order issued, each on the facade it was issued for, so nothing
// reaches a facade after its Stop. A facade is opened here too, in that order: it binds its
// ports only once the facade stopped before it has let them go, and the commands after its
// Open wait (a few seconds at most) until it has linked the peer or given up, so that the
// start command goes over the link when there is a peer. Issue and Finish: main thread.
class MirrorCommands {
  public:
    enum class Command { Open, Start, Periodic, StopCommand, Stop };
    // Runs on the worker for a facade whose Open threw (`threw`) or whose session cannot
    // listen for the peer (it has reported that status itself); it must only post its work.
    using OpenFailed =
        std::function<void(const std::shared_ptr<peerlink::MirrorClient>& facade, bool threw)>;

    explicit MirrorCommands(OpenFailed on_open_failed = {});
    ~MirrorCommands();  // Finish without a budget
    MirrorCommands(const MirrorCommands&) = delete;
    MirrorCommands& operator=(const MirrorCommands&) = delete;

    void Issue(std::shared_ptr<peerlink::MirrorClient> facade, Command command);
    // Waits up to `budget` for every issued command. A facade whose Stop is still waiting then
    // (the peer holds a command up), and one that is still finding its peer, are stopped at once
    // from here, which ends those waits; the commands still queued find them stopped and send
    // nothing. False when it came to that.
    bool Finish(std::chrono::milliseconds budget);

  private:
    void Open(const std::shared_ptr<peerlink::MirrorClient>& facade);
    void Done(const std::shared_ptr<peerlink::MirrorClient>& facade);

    const OpenFailed on_open_failed_;
    std::mutex mutex_;
    // Facades whose Stop or Open is issued and not yet through: each may wait for the peer.
    std::vector<std::shared_ptr<peerlink::MirrorClient>> waiting_;
    core::WorkerPool worker_{1};  // last: its thread ends before the members above go
};

}  // namespace exhibra::app

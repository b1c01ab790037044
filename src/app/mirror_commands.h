// The serial worker that runs the mirroring facade's commands and stops off the main thread.
#pragma once

#include <chrono>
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
// reaches a facade after its Stop. Issue and Finish: main thread.
class MirrorCommands {
  public:
    enum class Command { Start, Periodic, StopCommand, Stop };

    MirrorCommands();
    ~MirrorCommands();  // Finish without a budget
    MirrorCommands(const MirrorCommands&) = delete;
    MirrorCommands& operator=(const MirrorCommands&) = delete;

    void Issue(std::shared_ptr<peerlink::MirrorClient> facade, Command command);
    // Waits up to `budget` for every issued command. A facade whose Stop is still waiting then
    // (the peer holds a command up) is stopped at once from here, which ends that wait; the
    // commands still queued find it stopped and send nothing. False when it came to that.
    bool Finish(std::chrono::milliseconds budget);

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<peerlink::MirrorClient>> stopping_;  // Stop issued, not yet run
    core::WorkerPool worker_{1};  // last: its thread ends before the members above go
};

}  // namespace exhibra::app

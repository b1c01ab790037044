#include "app/mirror_commands.h"

#include <algorithm>

#include "peerlink/mirror_client.h"

namespace exhibra::app {

MirrorCommands::MirrorCommands() = default;

MirrorCommands::~MirrorCommands() {
    Finish(std::chrono::milliseconds(0));
}

void MirrorCommands::Issue(std::shared_ptr<peerlink::MirrorClient> facade, Command command) {
    if (!facade)
        return;
    if (command == Command::Stop) {
        std::lock_guard lock(mutex_);
        stopping_.push_back(facade);
    }
    worker_.Post([this, facade = std::move(facade), command] {
        switch (command) {
            case Command::Start:
                facade->SendStartCommand();
                break;
            case Command::Periodic:
                facade->SendPeriodicCommand();
                break;
            case Command::StopCommand:
                facade->SendStopCommand();
                break;
            case Command::Stop: {
                facade->Stop();
                std::lock_guard lock(mutex_);
                if (auto it = std::find(stopping_.begin(), stopping_.end(), facade);
                    it != stopping_.end())
                    stopping_.erase(it);
                break;
            }
        }
    });
}

bool MirrorCommands::Finish(std::chrono::milliseconds budget) {
    if (worker_.WaitIdleFor(budget))
        return true;
    std::vector<std::shared_ptr<peerlink::MirrorClient>> stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
    }
    for (const auto& facade : stopping)
        facade->Stop();
    worker_.WaitIdle();
    return false;
}

}  // namespace exhibra::app

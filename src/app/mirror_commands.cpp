#include "app/mirror_commands.h"

#include <algorithm>
#include <exception>

#include "app/texts.h"
#include "core/log.h"
#include "peerlink/mirror_client.h"

namespace exhibra::app {
namespace {

// How long the commands after an Open wait for its discovery and connection: with the
// application's options a discovery gives up after 1 s and a connection attempt after 1 s,
// and a refused connection is followed by one more discovery before the session goes idle.
constexpr std::chrono::milliseconds kOpenSettleLimit{3500};

}  // namespace

MirrorCommands::MirrorCommands(OpenFailed on_open_failed)
    : on_open_failed_(std::move(on_open_failed)) {}

MirrorCommands::~MirrorCommands() {
    Finish(std::chrono::milliseconds(0));
}

void MirrorCommands::Issue(std::shared_ptr<peerlink::MirrorClient> facade, Command command) {
    if (!facade)
        return;
    if (command == Command::Stop || command == Command::Open) {
        std::lock_guard lock(mutex_);
        waiting_.push_back(facade);
    }
    worker_.Post([this, facade = std::move(facade), command] {
        switch (command) {
            case Command::Open:
                Open(facade);
                Done(facade);
                break;
            case Command::Start:
                facade->SendStartCommand();
                break;
            case Command::Periodic:
                facade->SendPeriodicCommand();
                break;
            case Command::StopCommand:
                facade->SendStopCommand();
                break;
            case Command::Stop:
                facade->Stop();
                Done(facade);
                break;
        }
    });
}

void MirrorCommands::Done(const std::shared_ptr<peerlink::MirrorClient>& facade) {
    std::lock_guard lock(mutex_);
    if (auto it = std::find(waiting_.begin(), waiting_.end(), facade); it != waiting_.end())
        waiting_.erase(it);
}

void MirrorCommands::Open(const std::shared_ptr<peerlink::MirrorClient>& facade) {
    try {
        facade->Open();
    } catch (const std::exception& error) {
        core::Log(texts::LogMirrorStartFailed, error.what());
        if (on_open_failed_)
            on_open_failed_(facade, true);
        return;
    }
    if (!facade->IsListening()) {
        // Stopped already (the quit), or deaf: its session has reported why.
        if (on_open_failed_)
            on_open_failed_(facade, false);
        return;
    }
    facade->WaitUntilSettled(kOpenSettleLimit);
}

bool MirrorCommands::Finish(std::chrono::milliseconds budget) {
    if (worker_.WaitIdleFor(budget))
        return true;
    std::vector<std::shared_ptr<peerlink::MirrorClient>> stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = waiting_;
    }
    for (const auto& facade : stopping)
        facade->Stop();
    worker_.WaitIdle();
    return false;
}

}  // namespace exhibra::app

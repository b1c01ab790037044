#include "app/shell/screen_queue.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace exhibra::app {
namespace {

struct Entry {
    const void* key;
    ScreenQueue::Rank rank;
    ScreenQueue::Show show;
};

struct State {
    std::vector<Entry> waiting;  // by rank, then arrival
    // The host whose presentation changes are heard, while something waits.
    platform::Host* host = nullptr;
    std::optional<platform::ObserverToken> observer;
    bool try_posted = false;
};

std::shared_ptr<State>& Slot() {
    static std::shared_ptr<State> state = std::make_shared<State>();
    return state;
}

std::shared_ptr<platform::ViewController> FreeRoot() {
    const auto window = platform::CurrentHost().App().KeyWindow();
    auto root = window ? window->RootViewController() : nullptr;
    if (!root || root->PresentedViewController())
        return nullptr;
    return root;
}

void StopListening(State& state) {
    if (state.observer && state.host == platform::CurrentHostOrNull())
        state.host->Notifications().RemoveObserver(*state.observer);
    state.observer.reset();
    state.host = nullptr;
}

// One screen at a time takes the window; one whose show presents nothing lets the next try.
void ShowWaiting(State& state) {
    while (!state.waiting.empty()) {
        const auto root = FreeRoot();
        if (!root)
            return;
        Entry next = std::move(state.waiting.front());
        state.waiting.erase(state.waiting.begin());
        next.show(*root);
    }
    StopListening(state);
}

// The change is heard inside the presenting or dismissing call: the waiting screens try once
// that call is over, so that what it goes on to present keeps its place.
void Listen(const std::shared_ptr<State>& state) {
    if (state->observer)
        return;
    state->host = &platform::CurrentHost();
    std::weak_ptr<State> weak = state;
    state->observer = state->host->Notifications().AddObserver(
        std::string(platform::kPresentationChangedNotification), [weak](const auto&) {
            const auto state = weak.lock();
            if (!state || state->try_posted)
                return;
            state->try_posted = true;
            platform::PostToMain([weak] {
                if (const auto state = weak.lock()) {
                    state->try_posted = false;
                    ShowWaiting(*state);
                }
            });
        });
}

}  // namespace

void ScreenQueue::Enqueue(const void* key, Rank rank, Show show) {
    const auto& state = Slot();
    if (IsWaiting(key))
        return;
    if (state->waiting.empty()) {
        if (const auto root = FreeRoot()) {
            show(*root);
            return;
        }
    }
    const auto after = std::find_if(state->waiting.begin(), state->waiting.end(),
                                    [rank](const Entry& entry) { return entry.rank > rank; });
    state->waiting.insert(after, Entry{key, rank, std::move(show)});
    Listen(state);
}

bool ScreenQueue::Withdraw(const void* key) {
    auto& waiting = Slot()->waiting;
    const auto found = std::find_if(waiting.begin(), waiting.end(),
                                    [key](const Entry& entry) { return entry.key == key; });
    if (found == waiting.end())
        return false;
    // Taken out first: what it holds may withdraw others as it goes.
    Entry gone = std::move(*found);
    waiting.erase(found);
    return true;
}

bool ScreenQueue::IsWaiting(const void* key) {
    const auto& waiting = Slot()->waiting;
    return std::any_of(waiting.begin(), waiting.end(),
                       [key](const Entry& entry) { return entry.key == key; });
}

bool ScreenQueue::Empty() {
    return Slot()->waiting.empty();
}

void ScreenQueue::Reset() {
    StopListening(*Slot());
    // Swapped out first: the screens it holds answer their pages as they go.
    const auto gone = std::exchange(Slot(), std::make_shared<State>());
    (void)gone;
}

}  // namespace exhibra::app

// Generic bases of the mirroring session: a machine that handles event texts, and its states.
//
// States raise events; only the machine changes the current state.
#pragma once

#include <atomic>
#include <string_view>

namespace exhibra::peerlink {

class State;

class StateMachine {
  public:
    virtual ~StateMachine() = default;

    // Read without any lock, from any thread; none before the first change.
    State* CurrentState() const { return current_state_.load(); }

    virtual void HandleEvent(std::string_view event_text) = 0;

    // Exit of the current state, then Enter of `next` on this thread, also when `next` is
    // already current. An Enter that raises an event runs the next transition nested inside.
    virtual void ChangeState(State& next);

  private:
    std::atomic<State*> current_state_{nullptr};
};

class State {
  public:
    virtual ~State() = default;

    virtual void Exit() = 0;
    virtual void Enter() = 0;

    // Hands the event to the owning machine.
    void Transition(std::string_view event_text);

    StateMachine* Context() const { return context_.load(); }
    void SetContext(StateMachine* context) { context_ = context; }

  private:
    std::atomic<StateMachine*> context_{nullptr};
};

}  // namespace exhibra::peerlink

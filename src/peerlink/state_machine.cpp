/*
 * Runs state changes: the new state and its context are set before Enter, because Enter may itself
 * raise the next event.
 */
#include "peerlink/state_machine.h"

namespace exhibra::peerlink {

void StateMachine::ChangeState(State& next) {
    if (auto* current = CurrentState())
        current->Exit();
    current_state_ = &next;
    next.SetContext(this);
    next.Enter();
}

void State::Transition(std::string_view event_text) {
    if (auto* context = Context())
        context->HandleEvent(event_text);
}

}  // namespace exhibra::peerlink

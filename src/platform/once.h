// A move-only callback that must run exactly once, for decision handlers and panel completions.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace exhibra::platform {

// What a backend does when a once-only callback is called twice or dropped uncalled.
// The headless backend aborts with a message; an empty reaction ignores the fault.
using OnceViolation = std::function<void(std::string_view what)>;

template <typename Signature>
class OnceFunction;

template <typename R, typename... Args>
class OnceFunction<R(Args...)> {
  public:
    OnceFunction() = default;
    template <typename F>
    explicit OnceFunction(F body, OnceViolation on_violation = {})
        : state_(std::make_unique<State>(
              State{std::function<R(Args...)>(std::move(body)), std::move(on_violation), false})) {}
    OnceFunction(OnceFunction&&) noexcept = default;
    OnceFunction& operator=(OnceFunction&& other) noexcept {
        if (this != &other) {
            CheckDropped();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OnceFunction(const OnceFunction&) = delete;
    OnceFunction& operator=(const OnceFunction&) = delete;
    ~OnceFunction() { CheckDropped(); }

    explicit operator bool() const { return state_ != nullptr; }
    bool WasCalled() const { return state_ != nullptr && state_->called; }

    R operator()(Args... args) {
        if (state_ == nullptr)
            std::abort();  // a moved-from or empty handler is a caller bug
        if (state_->called) {
            if (state_->on_violation)
                state_->on_violation("called twice");
            if constexpr (std::is_void_v<R>) {
                return;
            } else {
                return R{};
            }
        }
        state_->called = true;
        return state_->body(std::forward<Args>(args)...);
    }

  private:
    struct State {
        std::function<R(Args...)> body;
        OnceViolation on_violation;
        bool called;
    };

    void CheckDropped() {
        if (state_ != nullptr && !state_->called && state_->on_violation) {
            state_->on_violation("dropped without being called");
        }
    }

    std::unique_ptr<State> state_;
};

}  // namespace exhibra::platform

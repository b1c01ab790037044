/*
 * Spaces out the calls of try_again_ after Ended reports, waiting longer as tries keep failing.
 * Ended schedules Try, which starts the settle timer and makes the call. An Ended while that timer
 * runs counts as a failed try; if the timer runs out first, the count returns to zero.
 */
#include "app/shell/web_process_recovery.h"

#include <algorithm>
#include <utility>

#include "platform/host.h"

namespace exhibra::app {

WebProcessRecovery::WebProcessRecovery(std::function<void()> try_again)
    : try_again_(std::move(try_again)),
      wait_(platform::CurrentHost().CreateTimer(platform::TimerThread::Main)),
      settle_(platform::CurrentHost().CreateTimer(platform::TimerThread::Main)),
      self_(std::make_shared<WebProcessRecovery*>(this)) {
    wait_->SetHandler([this] {
        wait_->Stop();
        Try();
    });
    settle_->SetInterval(kTrySettles);
    settle_->SetHandler([this] {
        settle_->Stop();
        failed_tries_ = 0;
    });
}

WebProcessRecovery::~WebProcessRecovery() {
    wait_->Stop();
    settle_->Stop();
}

std::chrono::milliseconds WebProcessRecovery::Ended() {
    // Further reports before the pending try count no failure and start no second try.
    if (waiting_)
        return next_wait_;
    waiting_ = true;
    if (settle_->IsRunning()) {
        settle_->Stop();
        ++failed_tries_;
    }
    if (failed_tries_ == 0) {
        next_wait_ = std::chrono::milliseconds(0);
        // A weak handle, so the posted call does nothing if this object is destroyed first.
        std::weak_ptr<WebProcessRecovery*> alive = self_;
        platform::PostToMain([alive] {
            if (const auto self = alive.lock())
                (*self)->Try();
        });
        return next_wait_;
    }
    // Doubling from the first wait, counted so that it cannot overflow before the longest.
    next_wait_ = kFirstRetryWait;
    // One failure gives the first wait, two give twice it, three four times it.
    for (int i = 1; i < failed_tries_ && next_wait_ < kLongestRetryWait; ++i)
        next_wait_ *= 2;
    next_wait_ = std::min(next_wait_, kLongestRetryWait);
    wait_->SetInterval(next_wait_);
    wait_->Start();
    return next_wait_;
}

void WebProcessRecovery::Try() {
    // Cleared, and the settle timer started, before the callback, so that an Ended from inside it
    // counts as a failure.
    waiting_ = false;
    settle_->Stop();
    settle_->Start();
    try_again_();
}

}  // namespace exhibra::app

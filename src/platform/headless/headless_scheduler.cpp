/*
 * Keeps the agenda of a virtual clock, made of repeating timers and one-shot delayed work, and
 * hands out what falls due in a fixed order. Timers share a TimerState that the Scheduler holds
 * only weakly; PopDue picks the earliest item and returns it for the caller to run, and NextDue
 * tells when the next one falls due. The Scheduler's mutex guards the timer states as well as the
 * lists. `now` is read here but not advanced.
 */
#include "platform/headless/headless_scheduler.h"

#include <tuple>

namespace exhibra::platform::headless {
namespace {

// How deep the calling thread is inside modelled worker work.
thread_local int worker_depth = 0;

}  // namespace

// Counted rather than flagged, so that the end of a nested scope leaves the outer one in force:
// the depth drops from 2 to 1 and Inside() stays true.
WorkerScope::WorkerScope() {
    ++worker_depth;
}

WorkerScope::~WorkerScope() {
    --worker_depth;
}

bool WorkerScope::Inside() {
    return worker_depth > 0;
}

std::optional<Scheduler::Fire> Scheduler::PopDue(int64_t limit) {
    std::lock_guard lock(mutex);
    std::erase_if(timers, [](const std::weak_ptr<TimerState>& t) { return t.expired(); });
    std::shared_ptr<TimerState> best_timer;
    for (const auto& weak : timers) {
        auto timer = weak.lock();
        if (!timer || !timer->running || timer->due > limit)
            continue;
        if (!best_timer ||
            std::tie(timer->due, timer->order) < std::tie(best_timer->due, best_timer->order)) {
            best_timer = timer;
        }
    }
    auto best_delayed = delayed.end();
    for (auto it = delayed.begin(); it != delayed.end(); ++it) {
        if (it->due > limit)
            continue;
        if (best_delayed == delayed.end() ||
            std::tie(it->due, it->order) < std::tie(best_delayed->due, best_delayed->order)) {
            best_delayed = it;
        }
    }
    bool take_delayed = best_delayed != delayed.end() &&
                        (!best_timer || std::tie(best_delayed->due, best_delayed->order) <
                                            std::tie(best_timer->due, best_timer->order));
    if (take_delayed) {
        Fire fire{best_delayed->due, std::move(best_delayed->work), false};
        delayed.erase(best_delayed);
        return fire;
    }
    if (!best_timer)
        return std::nullopt;
    // The handler is copied, as the timer will fire again. The caller runs it after the lock is
    // released, so it may call Stop or SetInterval, which take the same mutex.
    Fire fire{best_timer->due, best_timer->handler, best_timer->thread == TimerThread::Main};
    // Counts on from the due time, not from the limit, so a late pop causes no drift: a 100 ms
    // timer due at 100 ms and popped with a limit of 250 ms is next due at 200 ms, and a second
    // call returns that firing too.
    best_timer->due += best_timer->interval.count() * kTicksPerMillisecond;
    return fire;
}

std::optional<int64_t> Scheduler::NextDue() const {
    std::lock_guard lock(mutex);
    std::optional<int64_t> next;
    for (const auto& weak : timers) {
        auto timer = weak.lock();
        if (timer && timer->running && (!next || timer->due < *next))
            next = timer->due;
    }
    for (const auto& item : delayed) {
        if (!next || item.due < *next)
            next = item.due;
    }
    return next;
}

HeadlessTimerImpl::HeadlessTimerImpl(std::shared_ptr<Scheduler> scheduler, TimerThread thread)
    : scheduler_(std::move(scheduler)), state_(std::make_shared<TimerState>()) {
    state_->thread = thread;
    std::lock_guard lock(scheduler_->mutex);
    scheduler_->timers.push_back(state_);
}

HeadlessTimerImpl::~HeadlessTimerImpl() {
    Stop();
}

void HeadlessTimerImpl::SetInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(scheduler_->mutex);
    state_->interval = interval;
}

std::chrono::milliseconds HeadlessTimerImpl::Interval() const {
    std::lock_guard lock(scheduler_->mutex);
    return state_->interval;
}

void HeadlessTimerImpl::SetHandler(Handler handler) {
    std::lock_guard lock(scheduler_->mutex);
    state_->handler = std::move(handler);
}

void HeadlessTimerImpl::Start() {
    std::lock_guard lock(scheduler_->mutex);
    // A second Start changes nothing, so a running timer keeps its due time and its place in ties.
    // A zero or negative interval doesn't start.
    if (state_->running || state_->interval.count() <= 0)
        return;
    state_->running = true;
    state_->due = scheduler_->now + state_->interval.count() * kTicksPerMillisecond;
    state_->order = scheduler_->next_order++;
}

void HeadlessTimerImpl::Stop() {
    std::lock_guard lock(scheduler_->mutex);
    state_->running = false;
}

bool HeadlessTimerImpl::IsRunning() const {
    std::lock_guard lock(scheduler_->mutex);
    return state_->running;
}

}  // namespace exhibra::platform::headless

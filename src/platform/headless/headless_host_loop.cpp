// The host's queues and its virtual clock: posting, draining, advancing, the run loop.
#include <algorithm>

#include "core/worker_pool.h"
#include "platform/headless/headless_host.h"
#include "platform/headless/headless_host_state.h"
#include "platform/system_timer.h"

namespace exhibra::platform::headless {

using core::DateTime;
using core::DateTimeKind;

// Pops one closure at a time until the queue is empty, so closures posted by a running closure are
// run and counted in the same drain.
size_t HeadlessHost::DrainMain() {
    // A drain inside a drained closure would run later postings before the closure ends.
    if (state_->draining)
        return 0;
    state_->draining = true;
    size_t ran = 0;
    for (;;) {
        std::function<void()> closure;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->main_queue.empty())
                break;
            closure = std::move(state_->main_queue.front());
            state_->main_queue.pop_front();
        }
        // Called with the mutex released: a closure may post again, and PostToMain takes this same
        // non-recursive mutex.
        closure();
        ++ran;
    }
    state_->draining = false;
    return ran;
}

// Alternates between the queues: the whole main queue, then a single background item, then the
// main queue again. What a background item posts to main therefore runs before the next background
// item. The result counts both kinds.
size_t HeadlessHost::RunUntilIdle() {
    if (state_->draining)
        return 0;
    size_t ran = 0;
    for (;;) {
        ran += DrainMain();
        std::function<void()> work;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->background_queue.empty()) {
                // Another thread may have posted after DrainMain saw an empty queue, so idle means
                // both queues are found empty under one lock.
                if (state_->main_queue.empty())
                    break;
                continue;
            }
            work = std::move(state_->background_queue.front());
            state_->background_queue.pop_front();
        }
        // Marks the work as a worker's although it runs on the draining thread; IsMainThread
        // answers false inside it. The scope ends before the next main drain.
        WorkerScope scope;
        work();
        ++ran;
    }
    return ran;
}

// Copies the clock and releases its mutex first, because AdvanceTo locks that mutex itself.
void HeadlessHost::AdvanceBy(std::chrono::milliseconds span) {
    int64_t now = 0;
    {
        std::lock_guard lock(state_->scheduler->mutex);
        now = state_->scheduler->now;
    }
    AdvanceTo(DateTime(now + span.count() * kTicksPerMillisecond, DateTimeKind::Local));
}

// Steps from one due item to the next instead of jumping to the target. Work due at 30 ms that
// posts more with a 50 ms delay gives it a due time of 80 ms, so advancing to 100 ms covers both.
void HeadlessHost::AdvanceTo(DateTime local) {
    Scheduler& scheduler = *state_->scheduler;
    RunUntilIdle();
    while (auto fire = scheduler.PopDue(local.Ticks())) {
        {
            std::lock_guard lock(scheduler.mutex);
            // The clock moves before the work runs, so delays the work asks for count from its own
            // due time. The maximum keeps an overdue item from turning the clock back.
            scheduler.now = std::max(scheduler.now, fire->due);
        }
        if (fire->work) {
            if (fire->on_main) {
                fire->work();
            } else {
                WorkerScope scope;
                fire->work();
            }
        }
        // Finishes everything this item posted before the next due item is taken.
        RunUntilIdle();
    }
    std::lock_guard lock(scheduler.mutex);
    // Covers the stretch after the last item; a target earlier than the clock leaves it where it
    // is.
    scheduler.now = std::max(scheduler.now, local.Ticks());
}

std::optional<DateTime> HeadlessHost::NextDue() const {
    auto next = state_->scheduler->NextDue();
    if (!next)
        return std::nullopt;
    return DateTime(*next, DateTimeKind::Local);
}

bool HeadlessHost::QuitRequested() const {
    std::lock_guard lock(state_->mutex);
    return state_->quit;
}

// The closure must hold a callable, since DrainMain calls what it pops without a check.
void HeadlessHost::PostToMain(std::function<void()> closure) {
    {
        std::lock_guard lock(state_->mutex);
        state_->main_queue.push_back(std::move(closure));
    }
    state_->wake.notify_all();
}

// Being on the right thread is not enough: outside live mode, background work runs on the thread
// that drains, inside a WorkerScope.
bool HeadlessHost::IsMainThread() const {
    return std::this_thread::get_id() == state_->main_thread && !WorkerScope::Inside();
}

std::unique_ptr<Timer> HeadlessHost::CreateTimer(TimerThread thread) {
    if (state_->options.live) {
        return CreateSystemTimer(
            thread, [this](std::function<void()> fire) { PostToMain(std::move(fire)); });
    }
    return std::make_unique<HeadlessTimerImpl>(state_->scheduler, thread);
}

DateTime HeadlessHost::LocalNow() const {
    // Live, the system's local time on every call, as the desktop reads it: a time-zone change
    // or a suspend shows at once. The scheduler's clock then only orders delayed work.
    if (state_->options.live)
        return core::LocalNow();
    return SchedulerNow();
}

DateTime HeadlessHost::SchedulerNow() const {
    std::lock_guard lock(state_->scheduler->mutex);
    return DateTime(state_->scheduler->now, DateTimeKind::Local);
}

// Outside live mode nothing starts here; the work waits until RunUntilIdle takes it.
void HeadlessHost::PostBackground(std::function<void()> work) {
    if (state_->options.live) {
        core::WorkerPool::Shared().Post(std::move(work));
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->background_queue.push_back(std::move(work));
    }
    state_->wake.notify_all();
}

void HeadlessHost::PostBackgroundAfter(std::chrono::milliseconds delay,
                                       std::function<void()> work) {
    if (state_->options.live) {
        // The loop's clock only says when; the work itself runs on the pool.
        work = [work = std::move(work)]() mutable {
            core::WorkerPool::Shared().Post(std::move(work));
        };
    }
    Scheduler& scheduler = *state_->scheduler;
    {
        std::lock_guard lock(scheduler.mutex);
        // The due time counts from the scheduler's clock, not real time: at 200 ms a delay of 50
        // ms is due at 250 ms. The rising number records the posting order.
        scheduler.delayed.push_back(
            Scheduler::Delayed{scheduler.now + delay.count() * kTicksPerMillisecond,
                               scheduler.next_order++, std::move(work)});
    }
    state_->wake.notify_all();
}

void HeadlessHost::Quit() {
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
    }
    state_->wake.notify_all();
}

// Running without a test: the virtual clock follows real time from where it stands.
void HeadlessHost::RunMainLoop() {
    using Steady = std::chrono::steady_clock;
    Steady::time_point real_start = Steady::now();
    DateTime virtual_start = SchedulerNow();
    for (;;) {
        RunUntilIdle();
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - real_start);
        // Computed from the two starting points each round, so rounding to milliseconds does not
        // add up: 1500 ms after the start, the target is the virtual start plus 1500 ms.
        AdvanceTo(virtual_start.AddTicks(elapsed.count() * kTicksPerMillisecond));
        std::unique_lock lock(state_->mutex);
        // Checked after the round's work, so closures queued ahead of Quit still run.
        if (state_->quit)
            return;
        if (!state_->main_queue.empty() || !state_->background_queue.empty())
            continue;
        auto wait = std::chrono::milliseconds(1000);
        // Takes the scheduler's mutex while the state mutex is held. Code holding the scheduler's
        // mutex must not take the state mutex, or the two could deadlock.
        if (auto next = NextDue()) {
            int64_t ahead = (next->Ticks() - SchedulerNow().Ticks()) / kTicksPerMillisecond;
            // An item 300 ms ahead gives a wait of 300 ms, one 5000 ms ahead gives 1000 ms, and an
            // overdue one gives 0.
            wait = std::clamp(std::chrono::milliseconds(ahead), std::chrono::milliseconds(0), wait);
        }
        state_->wake.wait_for(lock, wait, [this] {
            return state_->quit || !state_->main_queue.empty() || !state_->background_queue.empty();
        });
    }
}

}  // namespace exhibra::platform::headless

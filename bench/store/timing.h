// Timing for the store's benchmarks: alternating runs of two workloads, the best of each, or each
// round's ratio; and fixed processors for their threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include <sched.h>

namespace exhibra::bench {

// The calling thread, and the threads it starts from now on, run on the `index`-th processor
// this process may use (the last one when there are fewer).
inline void RunOnProcessor(int index) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int chosen = -1;
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE && seen <= index; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            chosen = cpu;
            ++seen;
        }
    }
    if (chosen < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    sched_setaffinity(0, sizeof one, &one);
}

struct Pair {
    double subject_ms;
    double baseline_ms;
    // Each round's subject over its baseline.
    std::vector<double> ratios = {};
};

// Alternates the two so that both see the same machine state: the best run of each, and each
// round's ratio.
inline Pair Compare(int rounds, const std::function<void()>& subject,
                    const std::function<void()>& baseline) {
    using Clock = std::chrono::steady_clock;
    const auto time = [](const std::function<void()>& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    Pair best{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int i = 0; i < rounds; ++i) {
        // Which goes first alternates, so that neither always finds the other's leftovers.
        double baseline_ms = 0;
        double subject_ms = 0;
        if (i % 2 == 0) {
            baseline_ms = time(baseline);
            subject_ms = time(subject);
        } else {
            subject_ms = time(subject);
            baseline_ms = time(baseline);
        }
        best.baseline_ms = std::min(best.baseline_ms, baseline_ms);
        best.subject_ms = std::min(best.subject_ms, subject_ms);
        best.ratios.push_back(subject_ms / baseline_ms);
    }
    return best;
}

inline void Report(const char* subject, const char* baseline, Pair pair) {
    std::printf("%s: %.1f ms\n%s: %.1f ms\nratio %s / (%s): %.2f\n", subject, pair.subject_ms,
                baseline, pair.baseline_ms, subject, baseline, pair.subject_ms / pair.baseline_ms);
}

// Each round's ratio, subject over baseline: their median, and the lowest and highest, so that
// one round on a busy machine says what it is worth.
inline void ReportRounds(const char* subject, const char* baseline, std::vector<double> ratios) {
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    std::printf("ratio %s / (%s), median of %zu rounds: %.2f (lowest %.2f, highest %.2f)\n",
                subject, baseline, n, median, ratios.front(), ratios.back());
}

}  // namespace exhibra::bench

// Timing for the store's benchmarks: the best of several alternating runs of two workloads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>

namespace exhibra::bench {

struct Pair {
    double subject_ms;
    double baseline_ms;
};

// Alternates the two so that both see the same machine state; the best run of each counts.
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
        best.baseline_ms = std::min(best.baseline_ms, time(baseline));
        best.subject_ms = std::min(best.subject_ms, time(subject));
    }
    return best;
}

inline void Report(const char* subject, const char* baseline, Pair pair) {
    std::printf("%s: %.1f ms\n%s: %.1f ms\nratio %s / (%s): %.2f\n", subject, pair.subject_ms,
                baseline, pair.baseline_ms, subject, baseline, pair.subject_ms / pair.baseline_ms);
}

}  // namespace exhibra::bench

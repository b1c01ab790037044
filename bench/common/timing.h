// Timing for the benchmarks: rounds of several workloads in turns, so that each sees the same
// machine state; the best of each, each round's ratio and their median; and fixed processors
// for their threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <sched.h>

namespace exhibra::bench {

// The calling thread, and the threads it starts from now on, run on the `index`-th processor
// this process may use (the last one when there are fewer). Counted among those it could use
// at its first call: a thread already moved to one processor would find only that one.
inline void RunOnProcessor(int index) {
    static const std::optional<cpu_set_t> usable = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 ? std::optional(set) : std::nullopt;
    }();
    if (!usable)
        return;
    const cpu_set_t& allowed = *usable;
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

inline double TimeMs(const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each workload gives the milliseconds it took, so that it can leave its set-up untimed.
using Measure = std::function<double()>;

// The milliseconds of each workload in each round: rounds[r][w]. The order runs forward in
// even rounds and backward in odd ones, so that of any two neither always goes first nor always
// finds the other's leftovers.
inline std::vector<std::vector<double>> TimeRounds(int rounds,
                                                   const std::vector<Measure>& workloads) {
    std::vector<std::vector<double>> times(rounds, std::vector<double>(workloads.size()));
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < workloads.size(); ++turn) {
            const size_t w = round % 2 == 0 ? turn : workloads.size() - 1 - turn;
            times[round][w] = workloads[w]();
        }
    }
    return times;
}

struct Pair {
    double subject_ms;
    double baseline_ms;
    // Each round's subject over its baseline.
    std::vector<double> ratios = {};
};

// Workload `subject` against workload `baseline` of the same rounds: the best of each, and each
// round's ratio.
inline Pair PairOf(const std::vector<std::vector<double>>& times, size_t subject, size_t baseline) {
    Pair pair{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (const auto& round : times) {
        pair.subject_ms = std::min(pair.subject_ms, round[subject]);
        pair.baseline_ms = std::min(pair.baseline_ms, round[baseline]);
        pair.ratios.push_back(round[subject] / round[baseline]);
    }
    return pair;
}

// The two in turns, the baseline first in even rounds.
inline Pair Compare(int rounds, const std::function<void()>& subject,
                    const std::function<void()>& baseline) {
    const auto times =
        TimeRounds(rounds, {[&] { return TimeMs(baseline); }, [&] { return TimeMs(subject); }});
    return PairOf(times, 1, 0);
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

// The best of each and the median of the rounds' ratios.
inline void ReportBoth(const char* subject, const char* baseline, const Pair& pair) {
    Report(subject, baseline, pair);
    ReportRounds(subject, baseline, pair.ratios);
}

}  // namespace exhibra::bench

/*
 * Runs the system's route watcher against a real kernel, in a network namespace that belongs to a
 * child process. Route changes made with the ip command reach the watcher, which posts closures to
 * Notices; WaitFor runs them on the test's thread until the wanted flags show up. Each failing
 * step has its own exit code, so a failed run tells which step broke. Without root or the needed
 * tools the test is skipped.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/system_timer.h"

namespace exhibra::platform {
namespace {

using namespace reachability_flags;

// A main queue for the notices, waited on with a bound.
struct Notices {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> queue;
    std::vector<uint32_t> seen;

    MainPoster Poster() {
        return [this](std::function<void()> closure) {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(closure));
            posted.notify_all();
        };
    }
    // Runs postings until a notice with `flags` arrived; false after the bound.
    bool WaitFor(uint32_t flags) {
        // One deadline covers the whole wait, however many other notices come first.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::function<void()> closure;
            {
                std::unique_lock lock(mutex);
                if (!posted.wait_until(lock, until, [&] { return !queue.empty(); }))
                    return false;
                closure = std::move(queue.front());
                queue.pop_front();
            }
            // Runs with the mutex released, because a closure that posts again would otherwise
            // lock it twice on one thread. No lock guards seen, so the handler has to run on this
            // thread.
            closure();
            if (!seen.empty() && seen.back() == flags)
                return true;
        }
    }
};

// Runs in a child process inside a network namespace of its own: nothing here touches the
// machine's real routes.
int WatchRoutesInOwnNamespace() {
    // Comes before the watcher and the ip commands: threads and child processes started afterwards
    // inherit the new namespace, which begins without routes.
    if (::unshare(CLONE_NEWNET) != 0)
        return 2;
    Notices notices;
    auto reach = CreateSystemReachability(0, notices.Poster());
    if (reach->Flags() != 0u)
        return 3;
    reach->SetChangeHandler([&](uint32_t flags) { notices.seen.push_back(flags); });
    if (std::system("ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
                    "ip link set v0 up && ip link set v1 up") != 0) {
        return 4;
    }
    // The device's own addresses: IPv4 of interfaces that are up, never loopback.
    if (std::system("ip link set lo up && ip -6 addr add fd00::1/64 dev v0 nodad && "
                    "ip link add v2 type veth peer name v3 && ip addr add 10.9.1.1/24 dev v2") !=
        0) {
        return 11;
    }
    auto addresses = ReadInterfaceAddresses();
    if (addresses.size() != 1 || addresses[0].interface != "v0" ||
        addresses[0].address != "10.9.0.1") {
        return 12;
    }
    if (std::system("ip route add default via 10.9.0.2 dev v0") != 0)
        return 5;
    if (!notices.WaitFor(kReachable))
        return 6;
    if (std::system("ip route replace default dev v0") != 0)
        return 7;
    if (!notices.WaitFor(kReachable | kIsDirect))
        return 8;
    if (std::system("ip route del default") != 0)
        return 9;
    if (!notices.WaitFor(0))
        return 10;
    return 0;
}

TEST(RouteWatch, NoticesRouteChangesAndListsOwnAddressesInTheKernel) {
    if (::geteuid() != 0 || std::system("unshare -n true >/dev/null 2>&1") != 0 ||
        std::system("ip -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs root, network namespaces and iproute2";
    }
    // This style starts the test binary afresh for the child, so the child does not carry on from
    // a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(WatchRoutesInOwnNamespace()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace exhibra::platform

/*
 * Reports when the reachability flags of one IPv4 address change on Linux. A RouteWatch thread
 * sleeps in poll on a netlink socket; a notice makes it read the route table again, compare the
 * flags with the last reported ones and post the handler to the main thread if they differ.
 * Handler and last flags live in Shared, under its mutex, because both threads use them. The watch
 * and its postings hold Shared weakly, so a posting that outlives the reachability object does
 * nothing.
 */
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/system_timer.h"

namespace exhibra::platform {
namespace {

// One watcher per reachability object with a handler: a netlink socket subscribed to route,
// link and address changes, and an eventfd that wakes the thread to end.
class RouteWatch {
  public:
    // A failed step leaves the object without a thread but still valid to destroy: the destructor
    // closes whatever was opened. The thread starts last, once both descriptors are set.
    explicit RouteWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {
        socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        if (socket_ < 0 || wake_ < 0) {
            core::Log("Reachability: no route watch, changes will not be noticed");
            return;
        }
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            core::Log("Reachability: no route watch, changes will not be noticed");
            return;
        }
        thread_ = std::thread([this] { Loop(); });
    }

    // The order matters: wake the thread, join it, and only then close the descriptors it polls.
    // Must not run on the watch thread, which cannot join itself.
    ~RouteWatch() {
        if (wake_ >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
        }
        if (thread_.joinable())
            thread_.join();
        if (socket_ >= 0)
            ::close(socket_);
        if (wake_ >= 0)
            ::close(wake_);
    }

    RouteWatch(const RouteWatch&) = delete;
    RouteWatch& operator=(const RouteWatch&) = delete;

  private:
    void Loop() {
        std::vector<char> buffer(16384);
        for (;;) {
            pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Checked before the socket, so ending wins over waiting notices. The eventfd is never
            // read and stays readable, so a wake written before poll begins is not lost.
            if ((fds[1].revents & POLLIN) != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                continue;
            // The content does not matter: any change makes the owner re-read the table.
            ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0 && errno != ENOBUFS)
                continue;  // ENOBUFS: we missed some; re-read too
            // Runs on this thread, once per received message; a burst of messages may call it
            // several times with nothing new for the owner's address.
            on_change_();
        }
    }

    std::function<void()> on_change_;
    int socket_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

struct Shared {
    std::mutex mutex;
    Reachability::ChangeHandler handler;
    // Empty when the table could not be read as the handler was set; it then equals no flags, not
    // even 0, so the next notice is reported.
    std::optional<uint32_t> last_reported;
};

class SystemReachability : public Reachability {
  public:
    SystemReachability(uint32_t address, MainPoster post)
        : address_(address), post_(std::move(post)), shared_(std::make_shared<Shared>()) {}

    ~SystemReachability() override { watch_.reset(); }

    std::optional<uint32_t> Flags() const override {
        std::vector<Route> routes = ReadRouteTable();
        // An empty list may mean no routes or no access. Only the second gives nullopt; a readable
        // table without routes gives flags of 0.
        if (routes.empty() && !RouteTableReadable())
            return std::nullopt;
        return FlagsForAddress(routes, address_);
    }

    void SetChangeHandler(ChangeHandler handler) override {
        // Joins the old watch before the mutex is taken: its callback locks the same mutex, and
        // joining while holding it could deadlock.
        watch_.reset();
        {
            std::lock_guard lock(shared_->mutex);
            shared_->handler = std::move(handler);
            if (!shared_->handler)
                return;
            // The baseline: the handler hears of differences from the flags at this moment, not of
            // the present state.
            shared_->last_reported = Flags();
        }
        std::weak_ptr<Shared> weak = shared_;
        uint32_t address = address_;
        MainPoster post = post_;
        watch_ = std::make_unique<RouteWatch>([weak, address, post] {
            auto shared = weak.lock();
            if (shared == nullptr)
                return;
            uint32_t flags = FlagsForAddress(ReadRouteTable(), address);
            {
                std::lock_guard lock(shared->mutex);
                // A move from a gateway route on Wi-Fi (0x2) to one on a cellular modem (0x40002)
                // is posted; a new metric that leaves 0x2 as it was is not.
                if (shared->last_reported == flags || !shared->handler)
                    return;
                shared->last_reported = flags;
            }
            post([weak, flags] {
                auto alive = weak.lock();
                if (alive == nullptr)
                    return;
                ChangeHandler handler;
                {
                    std::lock_guard lock(alive->mutex);
                    // Fetched when the posting runs, so a handler removed meanwhile is not called
                    // and a replacement gets the notice. The copy is called unlocked, which lets
                    // it call SetChangeHandler itself.
                    handler = alive->handler;
                }
                if (handler)
                    handler(flags);
            });
        });
    }

  private:
    static bool RouteTableReadable() { return ::access("/proc/net/route", R_OK) == 0; }

    uint32_t address_;
    MainPoster post_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<RouteWatch> watch_;
};

}  // namespace

std::unique_ptr<Reachability> CreateSystemReachability(uint32_t address, MainPoster post_to_main) {
    return std::make_unique<SystemReachability>(address, std::move(post_to_main));
}

}  // namespace exhibra::platform

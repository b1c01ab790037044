/*
 * Turns the kernel's link, IPv4 address and IPv4 route announcements into a bare "something
 * changed". A readable netlink socket on the GLib main context leads to Notify, which calls the
 * listeners; a reachability object's listener then works out its flags anew and hands them to its
 * handler. The objects share ownership of the watch, so it lives until the last of them has
 * removed its listener.
 */
#include "platform/desktop/route_watch.h"

#include <glib-unix.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace exhibra::platform::desktop {
namespace {

gboolean OnReadable(int fd, GIOCondition, gpointer self) {
    // The messages only say that something changed; the routes are read afresh anyway.
    char buffer[8192];
    // Empties the socket, so a burst of messages ends in one Notify. The loop ends because the
    // socket is non-blocking: recv fails once nothing is left.
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    static_cast<RouteWatch*>(self)->Notify();
    return G_SOURCE_CONTINUE;
}

}  // namespace

RouteWatch::RouteWatch() {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    source_ = g_unix_fd_add(fd_, G_IO_IN, &OnReadable, this);
}

RouteWatch::~RouteWatch() {
    // The source goes before the descriptor it polls is closed.
    if (source_ != 0)
        g_source_remove(source_);
    if (fd_ >= 0)
        close(fd_);
}

uint64_t RouteWatch::Add(std::function<void()> listener) {
    // Tokens start at 1, so 0 can mean "no listener" in DesktopReachability.
    listeners_.emplace(next_token_, std::move(listener));
    return next_token_++;
}

void RouteWatch::Remove(uint64_t token) {
    listeners_.erase(token);
}

void RouteWatch::Notify() {
    // A listener may remove itself or others while being told.
    std::vector<uint64_t> tokens;
    for (const auto& [token, listener] : listeners_)
        tokens.push_back(token);
    for (const uint64_t token : tokens) {
        const auto found = listeners_.find(token);
        if (found == listeners_.end())
            continue;
        // A copy, since a listener that removes itself would otherwise destroy the function while
        // it runs.
        auto listener = found->second;
        listener();
    }
}

DesktopReachability::DesktopReachability(std::shared_ptr<RouteWatch> watch,
                                         std::optional<uint32_t> address)
    : watch_(std::move(watch)), address_(address) {}

DesktopReachability::~DesktopReachability() {
    if (token_ != 0)
        watch_->Remove(token_);
}

std::optional<uint32_t> DesktopReachability::Flags() const {
    if (!address_)
        return std::nullopt;
    return FlagsForAddress(ReadRouteTable(), *address_);
}

void DesktopReachability::SetChangeHandler(ChangeHandler handler) {
    if (token_ != 0) {
        watch_->Remove(token_);
        token_ = 0;
    }
    if (!handler)
        return;
    // The listener holds this object's address, which is why the destructor removes it. With no
    // address to look up, the handler gets 0.
    token_ = watch_->Add([this, handler = std::move(handler)] { handler(Flags().value_or(0)); });
}

}  // namespace exhibra::platform::desktop

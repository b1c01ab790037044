/*
 * Turns the platform's reachability flags into a ConnectionKind, raises an event when that kind
 * changes, and checks sites with short HEAD requests. The shared state sits in one static
 * MonitorState behind a mutex; the probes and the host check leave it alone. The default route's
 * reachability object is made, and its change handler attached, by the first query of that route.
 * From then on OnFlagsChanged recomputes the kind, swaps it into last_kind and calls the
 * subscribers outside the lock. Code that relies on the event must therefore query the status once
 * first.
 */
#include "app/connectivity_monitor.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/query_collection.h"
#include "app/texts.h"
#include "core/log.h"
#include "platform/host.h"
#include "service/http_client.h"

namespace exhibra::app {
namespace {

namespace flags = platform::reachability_flags;

constexpr std::chrono::milliseconds kProbeTimeout{3000};

using HandlerList =
    std::vector<std::pair<ConnectivityMonitor::Subscription, ConnectivityMonitor::Handler>>;

struct MonitorState {
    std::mutex mutex;
    // Replaced as a whole on every change, so raising the event never holds the lock.
    std::shared_ptr<const HandlerList> handlers = std::make_shared<HandlerList>();
    // Starts at 1, so 0 is never handed out as an id.
    ConnectivityMonitor::Subscription next_subscription = 1;
    // Written only by OnFlagsChanged and Reset; a status query does not store its result.
    // GetInternetStatus never returns None, so the first notice after a start or a reset always
    // reaches the subscribers.
    ConnectionKind last_kind = ConnectionKind::None;
    std::unique_ptr<platform::Reachability> default_route;
    std::unique_ptr<platform::Reachability> link_local;
};

MonitorState& State() {
    static MonitorState state;
    return state;
}

// Reads the flags of a lazily made reachability object; the default route's also gets the
// change notice.
bool CheckAddress(std::unique_ptr<platform::Reachability> MonitorState::*slot,
                  std::string_view address, bool notify, uint32_t& out_flags) {
    auto& state = State();
    std::optional<uint32_t> read;
    {
        std::lock_guard lock(state.mutex);
        auto& reachability = state.*slot;
        // A slot left null because the host made no object is tried again on the next call.
        if (!reachability) {
            reachability = platform::CurrentHost().CreateReachability(address);
            if (reachability && notify)
                reachability->SetChangeHandler(&ConnectivityMonitor::OnFlagsChanged);
        }
        if (reachability)
            read = reachability->Flags();
    }
    if (!read)
        return false;
    // Filled whenever the flags were read, even if the answer is then false. It is left untouched
    // when they could not be read, so callers start it at 0.
    out_flags = *read;
    return ConnectivityMonitor::IsReachableWithoutConnection(*read);
}

// The first IPv4 address of a host name or dotted address; nullopt when it has none.
std::optional<std::string> Ipv4AddressOf(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once per type; asking for
    // AF_INET alone is what makes the cast to sockaddr_in below valid.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr)
        return std::nullopt;
    return std::string(text);
}

// A redirect or a refusal still shows that a server answered: 200, 302 and 403 give true, while
// 204, 404 and 500 give false.
bool StatusMeansReachable(long status) {
    return status == 200 || status == 403 || (status >= 300 && status <= 399);
}

// One HEAD request whose status alone counts; a redirect is an answer and is not followed.
bool Probe(const std::string& url) {
    try {
        // A client per probe: each makes its own connection and leaves none open behind it.
        const service::HttpClient client(service::HttpOptions{.connect_timeout = kProbeTimeout,
                                                              .total_timeout = kProbeTimeout,
                                                              .idle_timeout = {},
                                                              .max_redirects = 0});
        service::HttpRequest request;
        request.method = std::string(texts::ProbeMethodName);
        request.url = url;
        request.follow_redirects = false;
        // Leaves the judging of an error status to StatusMeansReachable, which accepts 403.
        request.fail_on_error_status = false;
        const long status = client.Exchange(request).status;
        core::Log(texts::LogProbeStatus, status);
        return StatusMeansReachable(status);
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        core::Log(std::string(texts::ProbeFailurePrefix) + message);
        // A failure whose message contains ProbeAcceptText still counts as reachable. The match is
        // on wording, so a change to the exception's text can change the result.
        return message.find(texts::ProbeAcceptText) != std::string::npos;
    }
}

}  // namespace

ConnectivityMonitor::Subscription ConnectivityMonitor::AddStatusChanged(Handler handler) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Works on a copy, because OnFlagsChanged may be walking the old list without the lock.
    auto next = std::make_shared<HandlerList>(*state.handlers);
    const Subscription id = state.next_subscription++;
    next->emplace_back(id, std::move(handler));
    state.handlers = std::move(next);
    return id;
}

// An unknown id changes nothing. A notice that has already taken its list can still call the
// removed handler once, so what the handler uses must outlive the removal.
void ConnectivityMonitor::RemoveStatusChanged(Subscription subscription) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto next = std::make_shared<HandlerList>();
    for (const auto& entry : *state.handlers) {
        if (entry.first != subscription)
            next->push_back(entry);
    }
    state.handlers = std::move(next);
}

bool ConnectivityMonitor::IsReachableWithoutConnection(uint32_t value) {
    // kReachable with kConnectionRequired gives false, as something must connect first; adding
    // kIsWWAN to the two gives true.
    return (value & flags::kReachable) != 0 &&
           ((value & flags::kConnectionRequired) == 0 || (value & flags::kIsWWAN) != 0);
}

bool ConnectivityMonitor::CheckDefaultRoute(uint32_t& out_flags) {
    return CheckAddress(&MonitorState::default_route, texts::DefaultRouteAddress, true, out_flags);
}

bool ConnectivityMonitor::CheckLinkLocal(uint32_t& out_flags) {
    return CheckAddress(&MonitorState::link_local, texts::LinkLocalAddress, false, out_flags);
}

ConnectionKind ConnectivityMonitor::GetInternetStatus() {
    // Stays 0 when the flags cannot be read, which the last test reports as NotReachable. The
    // direct-route test comes before the cellular one, so it wins when both would match.
    uint32_t value = 0;
    // A default route without a gateway reaches nothing beyond the link.
    if (CheckDefaultRoute(value) && (value & flags::kIsDirect) != 0) {
        core::Log(texts::LogStatusNoRoute);
        return ConnectionKind::NotReachable;
    }
    if ((value & flags::kIsWWAN) != 0) {
        core::Log(texts::LogStatusCellular);
        return ConnectionKind::Cellular;
    }
    if (value == 0) {
        core::Log(texts::LogStatusNoFlags);
        return ConnectionKind::NotReachable;
    }
    core::Log(texts::LogStatusReachable);
    return ConnectionKind::Reachable;
}

ConnectionKind ConnectivityMonitor::GetLocalWifiStatus() {
    uint32_t value = 0;
    // The reverse of the default route: a link-local address is reached on the link itself, so
    // kIsDirect is wanted here.
    return CheckLinkLocal(value) && (value & flags::kIsDirect) != 0 ? ConnectionKind::Reachable
                                                                    : ConnectionKind::NotReachable;
}

bool ConnectivityMonitor::GetHostStatus(const std::string& host) {
    if (host.empty())
        return false;
    // Reachability objects take dotted IPv4 addresses; a name is looked up first.
    const std::optional<std::string> address = Ipv4AddressOf(host);
    if (!address)
        return false;
    // Made for this one question and dropped on return, with no change handler attached.
    const auto reachability = platform::CurrentHost().CreateReachability(*address);
    if (!reachability)
        return false;
    const auto value = reachability->Flags();
    return value && IsReachableWithoutConnection(*value);
}

void ConnectivityMonitor::OnFlagsChanged(uint32_t /*flags*/) {
    core::Log(texts::LogReachabilityChanged);
    // Computed before locking: GetInternetStatus takes the same non-recursive mutex in
    // CheckAddress, so calling it with the lock held would deadlock.
    const ConnectionKind kind = GetInternetStatus();
    std::shared_ptr<const HandlerList> handlers;
    ConnectionKind old_kind;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        // Swapping under the lock lets concurrent notices that found the same new kind raise the
        // event once.
        old_kind = std::exchange(state.last_kind, kind);
        handlers = state.handlers;
    }
    if (old_kind == kind)
        return;
    // No lock is held here, so a handler may add or remove subscriptions; the change shows from
    // the next notice on.
    for (const auto& entry : *handlers) {
        if (entry.second)
            entry.second();
    }
}

ConnectionKind ConnectivityMonitor::LastKind() {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.last_kind;
}

bool ConnectivityMonitor::ProbeUrl(const std::string& url) {
    core::Log(texts::LogProbe, url);
    return Probe(url);
}

bool ConnectivityMonitor::ProbeSiteRoot(const std::string& url) {
    core::Log(texts::LogProbe, url);
    const UrlParts parts = SplitUrl(url);
    if (!parts.scheme || !parts.host) {
        core::Log(std::string(texts::ProbeFailurePrefix) + "not an absolute URL: " + url);
        return false;
    }
    // Path and query are left out, so the answer speaks for the site and not for one page.
    const std::string root = *parts.scheme + std::string(texts::SchemeSeparator) + *parts.host;
    core::Log(texts::LogProbeRoot, root);
    return Probe(root);
}

void ConnectivityMonitor::Reset() {
    auto& state = State();
    // Declared outside the locked block, so the old objects are destroyed only after the mutex is
    // released.
    std::unique_ptr<platform::Reachability> default_route;
    std::unique_ptr<platform::Reachability> link_local;
    {
        std::lock_guard lock(state.mutex);
        state.handlers = std::make_shared<HandlerList>();
        // Ids keep counting: a controller that outlived the reset must not remove a newer one.
        state.last_kind = ConnectionKind::None;
        default_route = std::move(state.default_route);
        link_local = std::move(state.link_local);
    }
}

}  // namespace exhibra::app

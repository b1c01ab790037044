#include "service/http_transfers.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "service/exchange_loop.h"
#include "service/http_exchange.h"
#include "service/texts.h"
#include "service/transfer_cancel.h"

namespace exhibra::service {

struct HttpTransfers::Transfer {
    HttpRequest request;
    Completion done;
    std::function<void()> meanwhile;
    // Its host's entry, which stays while the exchange waits there or is in flight.
    Host* host = nullptr;
    CURL* curl = nullptr;
    // Refers to `request`, which therefore never moves: a Transfer lives behind a unique_ptr.
    std::unique_ptr<detail::PreparedExchange> exchange;
    // What the handle was set up for, once it was in full.
    std::optional<detail::ExchangeKind> kind;
};

struct HttpTransfers::Spare {
    CURL* curl;
    std::optional<detail::ExchangeKind> kind;
};

namespace {

// Enough handles to start the next exchanges without making new ones; more are let go.
constexpr size_t kSpareHandles = 8;
// Idle connections kept: those of the busiest host and of one more.
constexpr long kKeptConnections = 2 * HttpTransfers::kMaxPerHost;
// Hosts with nothing to do whose entries are kept: exchanges come to a host one after another,
// and an entry made afresh for each cost as much as the rest of the queue's work.
constexpr size_t kKeptHosts = 4;

// Work of a caller's, run on the I/O thread: what it throws is logged, never let through.
template <typename Work>
void RunLogged(std::string_view failed_prefix, Work&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        core::LogFailure(failed_prefix, error);
    } catch (...) {
        std::string line(failed_prefix);
        line += texts::kUnknownFailure;
        core::Log(line);
    }
}

std::exception_ptr Cancelled() {
    return std::make_exception_ptr(detail::CancelledError());
}

}  // namespace

// The sink goes first, so that what it holds is let go before the completion says the exchange
// is over; and the completion goes right after it has run, so that what it holds never waits
// for the loop's next turn.
void HttpTransfers::Complete(Transfer& transfer, HttpResponse response,
                             std::exception_ptr failure) {
    transfer.request.body_sink = nullptr;
    Completion done = std::move(transfer.done);
    transfer.done = nullptr;
    RunLogged(texts::kCompletionFailedPrefix,
              [&] { done(std::move(response), std::move(failure)); });
}

HttpTransfers::HttpTransfers(HttpOptions options)
    : options_(options), loop_(std::make_unique<detail::ExchangeLoop>(kKeptConnections)) {
    // Curl follows a redirect within the exchange, past the queue: a redirect's host is bounded
    // by curl's own count of connections to it, the exchanges over it waiting in curl's queue.
    curl_multi_setopt(loop_->Multi(), CURLMOPT_MAX_HOST_CONNECTIONS, long{kMaxPerHost});
    detail::RegisterWaker(loop_->Multi());
    thread_ = std::thread([this] { Run(); });
}

HttpTransfers::~HttpTransfers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(loop_->Multi());
    thread_.join();
    // Started from another thread while the loop stopped: failed here, never dropped.
    std::vector<std::unique_ptr<Transfer>> late;
    {
        std::lock_guard lock(mutex_);
        late.swap(incoming_);
    }
    for (auto& transfer : late)
        Complete(*transfer, {}, Cancelled());
    detail::UnregisterWaker(loop_->Multi());
    loop_.reset();
    for (const Spare& spare : spare_handles_)
        curl_easy_cleanup(spare.curl);
}

void HttpTransfers::Start(HttpRequest request, Completion done) {
    Start(std::move(request), std::move(done), nullptr);
}

void HttpTransfers::Start(HttpRequest request, Completion done, std::function<void()> meanwhile) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    transfer->meanwhile = std::move(meanwhile);
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(transfer));
    }
    // A completion that starts the next exchange needs no wake-up: the loop looks again anyway.
    if (std::this_thread::get_id() == thread_.get_id())
        started_on_loop_ = true;
    else
        curl_multi_wakeup(loop_->Multi());
}

size_t HttpTransfers::TakeIncoming(bool& stopping) {
    std::vector<std::unique_ptr<Transfer>> arrived;
    {
        std::lock_guard lock(mutex_);
        arrived.swap(incoming_);
        stopping = stopping_;
    }
    for (auto& transfer : arrived) {
        Host& host = hosts_[host_keys_.Of(transfer->request.url)];
        transfer->host = &host;
        host.waiting.push_back(std::move(transfer));
    }
    return arrived.size();
}

void HttpTransfers::BeginWaiting() {
    for (auto& [name, host] : hosts_) {
        while (host.in_flight < kMaxPerHost && !host.waiting.empty()) {
            std::unique_ptr<Transfer> next = std::move(host.waiting.front());
            host.waiting.pop_front();
            ++host.in_flight;
            Begin(std::move(next));
        }
    }
    if (hosts_.size() > kKeptHosts)
        ForgetIdleHosts();
}

void HttpTransfers::ForgetIdleHosts() {
    std::erase_if(hosts_, [](const auto& entry) {
        return entry.second.in_flight == 0 && entry.second.waiting.empty();
    });
}

void HttpTransfers::Begin(std::unique_ptr<Transfer> transfer) {
    CURL* curl = nullptr;
    std::optional<detail::ExchangeKind> kind = detail::KindOf(transfer->request);
    bool alike = false;
    if (!spare_handles_.empty()) {
        curl = spare_handles_.back().curl;
        alike = kind && spare_handles_.back().kind == kind;
        spare_handles_.pop_back();
    } else {
        curl = curl_easy_init();
    }
    try {
        if (curl == nullptr)
            throw HttpError("cannot create an HTTP handle");
        transfer->curl = curl;
        transfer->exchange =
            std::make_unique<detail::PreparedExchange>(curl, transfer->request, options_, alike);
        transfer->kind = std::move(kind);
        loop_->Add(*transfer->exchange);
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        transfer->exchange.reset();
        transfer->curl = nullptr;
        // Set up in part at most: the next exchange on it sets every option again.
        if (curl != nullptr)
            spare_handles_.push_back({curl, std::nullopt});
        --transfer->host->in_flight;
        Complete(*transfer, {}, std::move(failure));
        return;
    }
    if (transfer->meanwhile)
        meanwhile_.push_back(std::move(transfer->meanwhile));
    running_.push_back(std::move(transfer));
}

void HttpTransfers::RunMeanwhile() {
    std::vector<std::function<void()>> work;
    work.swap(meanwhile_);
    for (auto& piece : work)
        RunLogged(texts::kMeanwhileFailedPrefix, piece);
}

// The transfer has left the loop: its host gets its place back, and its outcome goes on.
void HttpTransfers::End(Transfer& transfer, int code) {
    --transfer.host->in_flight;
    HttpResponse response;
    std::exception_ptr failure;
    try {
        response = transfer.exchange->Finish(static_cast<CURLcode>(code));
    } catch (...) {
        failure = std::current_exception();
    }
    transfer.exchange.reset();
    if (spare_handles_.size() < kSpareHandles)
        spare_handles_.push_back({transfer.curl, std::move(transfer.kind)});
    else
        curl_easy_cleanup(transfer.curl);
    transfer.curl = nullptr;
    Complete(transfer, std::move(response), std::move(failure));
}

void HttpTransfers::EndAll(const std::vector<std::pair<detail::PreparedExchange*, int>>& ended) {
    for (const auto& [exchange, code] : ended) {
        const auto found =
            std::find_if(running_.begin(), running_.end(),
                         [one = exchange](const auto& t) { return t->exchange.get() == one; });
        std::unique_ptr<Transfer> done = std::move(*found);
        running_.erase(found);
        End(*done, code);
    }
}

void HttpTransfers::CancelEverything() {
    for (auto& [name, host] : hosts_) {
        // A completion may start another exchange; it lands in incoming_, not here.
        std::deque<std::unique_ptr<Transfer>> waiting;
        waiting.swap(host.waiting);
        for (auto& transfer : waiting)
            Complete(*transfer, {}, Cancelled());
    }
    EndAll(loop_->CancelAll());
    ForgetIdleHosts();
}

void HttpTransfers::Run() {
    for (;;) {
        bool stopping = false;
        TakeIncoming(stopping);
        if (stopping) {
            // Again while completions start others.
            do {
                CancelEverything();
            } while (TakeIncoming(stopping) > 0);
            return;
        }
        if (detail::TransfersCancelled())
            CancelEverything();
        else
            BeginWaiting();
        auto next = detail::Clock::time_point::max();
        const detail::ExchangeLoop::Ended ended = loop_->Step(next);
        // The requests just begun are on their way: their waits are what this work fills.
        RunMeanwhile();
        EndAll(ended);
        // A place freed or an exchange started by a completion: look again at once.
        if (!ended.empty() || started_on_loop_) {
            started_on_loop_ = false;
            continue;
        }
        loop_->Wait(next);
    }
}

}  // namespace exhibra::service

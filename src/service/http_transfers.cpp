#include "service/http_transfers.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/log.h"
#include "service/http_exchange.h"

namespace exhibra::service {

struct HttpTransfers::Transfer {
    HttpRequest request;
    Completion done;
    CURL* curl = nullptr;
    // Refers to `request`, which therefore never moves: a Transfer lives behind a unique_ptr.
    std::unique_ptr<detail::PreparedExchange> exchange;
};

namespace {

// Enough handles to start the next exchanges without making new ones; more are let go.
constexpr size_t kSpareHandles = 8;

CURLM* Multi(void* multi) {
    return static_cast<CURLM*>(multi);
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
    try {
        done(std::move(response), std::move(failure));
    } catch (const std::exception& error) {
        core::Log("HTTP completion failed: {}", error.what());
    } catch (...) {
        core::Log("HTTP completion failed");
    }
}

HttpTransfers::HttpTransfers(HttpOptions options) : options_(options) {
    detail::GlobalInit();
    multi_ = curl_multi_init();
    if (multi_ == nullptr)
        throw HttpError("cannot create an HTTP transfer loop");
    detail::RegisterWaker(Multi(multi_));
    thread_ = std::thread([this] { Run(); });
}

HttpTransfers::~HttpTransfers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(Multi(multi_));
    thread_.join();
    detail::UnregisterWaker(Multi(multi_));
    for (void* curl : spare_handles_)
        curl_easy_cleanup(static_cast<CURL*>(curl));
    curl_multi_cleanup(Multi(multi_));
}

void HttpTransfers::Start(HttpRequest request, Completion done) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(transfer));
    }
    // A completion that starts the next exchange needs no wake-up: the loop looks again anyway.
    if (std::this_thread::get_id() == thread_.get_id())
        started_on_loop_ = true;
    else
        curl_multi_wakeup(Multi(multi_));
}

void HttpTransfers::Begin(std::unique_ptr<Transfer> transfer) {
    CURL* curl = nullptr;
    if (!spare_handles_.empty()) {
        curl = static_cast<CURL*>(spare_handles_.back());
        spare_handles_.pop_back();
    } else {
        curl = curl_easy_init();
    }
    try {
        if (curl == nullptr)
            throw HttpError("cannot create an HTTP handle");
        transfer->exchange =
            std::make_unique<detail::PreparedExchange>(curl, transfer->request, options_);
        if (const CURLMcode added = curl_multi_add_handle(Multi(multi_), curl); added != CURLM_OK)
            throw HttpError(std::string("cannot start the transfer: ") +
                            curl_multi_strerror(added));
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        transfer->exchange.reset();
        if (curl != nullptr)
            spare_handles_.push_back(curl);
        Complete(*transfer, {}, std::move(failure));
        return;
    }
    transfer->curl = curl;
    running_.push_back(std::move(transfer));
}

// Takes the transfer out of the loop and hands its outcome on.
void HttpTransfers::End(Transfer& transfer, int code, bool idle) {
    curl_multi_remove_handle(Multi(multi_), transfer.curl);
    HttpResponse response;
    std::exception_ptr failure;
    if (idle)
        transfer.exchange->MarkIdle();
    try {
        response = transfer.exchange->Finish(static_cast<CURLcode>(code));
    } catch (...) {
        failure = std::current_exception();
    }
    transfer.exchange.reset();
    if (spare_handles_.size() < kSpareHandles)
        spare_handles_.push_back(transfer.curl);
    else
        curl_easy_cleanup(transfer.curl);
    transfer.curl = nullptr;
    Complete(transfer, std::move(response), std::move(failure));
}

void HttpTransfers::Run() {
    for (;;) {
        std::vector<std::unique_ptr<Transfer>> arrived;
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            arrived.swap(incoming_);
            stopping = stopping_;
        }
        if (stopping || detail::TransfersCancelled()) {
            // A failure each: a completion hands its own on to another thread.
            const auto cancelled = [] { return std::make_exception_ptr(detail::CancelledError()); };
            for (auto& transfer : arrived)
                Complete(*transfer, {}, cancelled());
            arrived.clear();
            for (auto& transfer : running_) {
                curl_multi_remove_handle(Multi(multi_), transfer->curl);
                transfer->exchange.reset();
                curl_easy_cleanup(transfer->curl);
                Complete(*transfer, {}, cancelled());
            }
            running_.clear();
            if (stopping)
                return;
        } else {
            for (auto& transfer : arrived)
                Begin(std::move(transfer));
        }

        int active = 0;
        curl_multi_perform(Multi(multi_), &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* curl = message->easy_handle;
            const CURLcode code = message->data.result;
            const auto found =
                std::find_if(running_.begin(), running_.end(),
                             [curl](const auto& transfer) { return transfer->curl == curl; });
            if (found == running_.end())
                continue;
            std::unique_ptr<Transfer> done = std::move(*found);
            running_.erase(found);
            End(*done, code, false);
        }

        // Transfers that have gone the idle time-out without a byte end here; the nearest
        // deadline of the others bounds the wait.
        const auto now = detail::Clock::now();
        auto next = detail::Clock::time_point::max();
        for (size_t i = 0; i < running_.size();) {
            const auto deadline = running_[i]->exchange->IdleDeadline();
            if (deadline > now) {
                next = std::min(next, deadline);
                ++i;
                continue;
            }
            std::unique_ptr<Transfer> idle = std::move(running_[i]);
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
            End(*idle, CURLE_OPERATION_TIMEDOUT, true);
        }
        if (started_on_loop_) {
            started_on_loop_ = false;
            continue;
        }
        curl_multi_poll(Multi(multi_), nullptr, 0, detail::PollTimeout(next, now), nullptr);
    }
}

}  // namespace exhibra::service

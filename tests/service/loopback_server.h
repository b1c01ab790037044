// Test helper: a real HTTP or HTTPS server on 127.0.0.1 that records every request it receives.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/worker_pool.h"

namespace exhibra::service::testing {

// The server's connections, each a job on one of these threads. The library is not instrumented:
// a static that its first request initialises on one thread is read by the others through a guard
// check ThreadSanitizer cannot see. Jobs taken under this queue's own lock, after a first job has
// finished under it, are ordered after that initialisation where the runtime sees it.
class ConnectionQueue final : public httplib::TaskQueue {
  public:
    explicit ConnectionQueue(size_t threads) : pool_(std::in_place, threads) {}
    void enqueue(std::function<void()> job) override { pool_->Post(std::move(job)); }
    // Runs what is queued, then joins.
    void shutdown() override { pool_.reset(); }
    bool WaitUntilIdle(std::chrono::seconds limit) { return pool_->WaitIdleFor(limit); }

  private:
    std::optional<core::WorkerPool> pool_;
};

class LoopbackServer {
  public:
    struct Seen {
        std::string method;
        std::string path;
        std::string target;
        httplib::Headers headers;
        std::string body;
        httplib::MultipartFormDataMap files;
        int remote_port = -1;
    };

    // Speaks TLS with this certificate and key (the server takes references of its own).
    struct Tls {
        X509* certificate;
        EVP_PKEY* key;
    };

    // `routes` are added before the server listens, so that what their handlers hold was
    // made before the server's threads.
    explicit LoopbackServer(const std::function<void(LoopbackServer&)>& routes = {},
                            std::optional<Tls> tls = std::nullopt)
        : server_(MakeServer(tls)), scheme_(tls ? "https" : "http") {
        if (routes)
            routes(*this);
        server_->new_task_queue = [this] {
            auto* queue = new ConnectionQueue(CPPHTTPLIB_THREAD_POOL_COUNT);
            queue_ = queue;
            return queue;
        };
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // The listening socket queues connections already; stop() needs the loop running.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((!server_->is_running() || queue_ == nullptr) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // One request alone, finished before the test's (see ConnectionQueue); a method no route
        // answers, so no test sees it.
        httplib::Client first(BaseUrl());
        first.enable_server_certificate_verification(false);
        first.Options("/", {{"Connection", "close"}});
        if (ConnectionQueue* queue = queue_)
            queue->WaitUntilIdle(std::chrono::seconds(10));
    }
    ~LoopbackServer() {
        server_->stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Routes whose requests are recorded before the handler runs, so a request is on record
    // by the time its client has the answer.
    void Get(const std::string& pattern, httplib::Server::Handler handler) {
        server_->Get(pattern, Recording(std::move(handler)));
    }
    void Post(const std::string& pattern, httplib::Server::Handler handler) {
        server_->Post(pattern, Recording(std::move(handler)));
    }
    // The server ends a connection that has been idle this long, as servers do after a while.
    void EndIdleConnectionsAfter(std::chrono::seconds idle) {
        server_->set_keep_alive_timeout(idle.count());
    }
    std::string BaseUrl() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }
    std::vector<Seen> Requests() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    static std::unique_ptr<httplib::Server> MakeServer(const std::optional<Tls>& tls) {
        if (tls)
            return std::make_unique<httplib::SSLServer>(tls->certificate, tls->key);
        return std::make_unique<httplib::Server>();
    }
    httplib::Server::Handler Recording(httplib::Server::Handler handler) {
        return [this, handler = std::move(handler)](const httplib::Request& request,
                                                    httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({request.method, request.path, request.target, request.headers,
                                 request.body, request.files, request.remote_port});
            }
            handler(request, response);
        };
    }

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    std::atomic<ConnectionQueue*> queue_ = nullptr;  // the server's, made as it starts listening
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

}  // namespace exhibra::service::testing

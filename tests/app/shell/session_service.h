// A real session-information service on loopback for the session scenarios.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "service/json_records.h"
#include "service/texts.h"

namespace exhibra::app::testing {

// Answers the application's session request over real HTTP and lets a test choose the answer,
// force failures and count the requests. The constructor returns once the server is listening, and
// the destructor stops it and joins its thread. The test thread and the request handler share the
// answer, the failure count and the recorded header values, all under one mutex.
class SessionService {
  public:
    SessionService() {
        // One request per connection, so stopping never waits on an idle keep-alive link.
        server_.set_keep_alive_max_count(1);
        server_.Post("/" + std::string(service::texts::kPostValuePath),
                     [this](const httplib::Request& request, httplib::Response& response) {
                         std::lock_guard lock(mutex_);
                         // Recorded ahead of the failure check, so RequestCount includes the
                         // requests that are answered with 500.
                         header_values_.push_back(request.get_header_value(
                             std::string(service::texts::kRequestHeaderName)));
                         if (failures_ > 0) {
                             --failures_;
                             response.status = 500;
                             return;
                         }
                         response.set_content(service::WriteJson(answer_), "application/json");
                     });
        // Binding comes before the thread starts, so port_ is set once and BaseUrl can read it
        // without the lock. The system picks a free port, which keeps parallel runs apart.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SessionService() {
        // The thread ends when listen_after_bind returns, so the server has to be stopped before
        // the join.
        server_.stop();
        thread_.join();
    }
    SessionService(const SessionService&) = delete;
    SessionService& operator=(const SessionService&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The next `count` requests fail with status 500.
    void FailNext(int count) {
        std::lock_guard lock(mutex_);
        failures_ = count;
    }
    void Answer(std::optional<std::string> first, std::optional<std::string> second,
                std::optional<std::string> third) {
        std::lock_guard lock(mutex_);
        answer_ = {std::move(first), std::move(second), std::move(third)};
    }
    size_t RequestCount() const {
        std::lock_guard lock(mutex_);
        return header_values_.size();
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> header_values_;
    int failures_ = 0;
    service::FirstThreeFieldRecord answer_{"visitor", "hall-1", "ticket-7"};
};

}  // namespace exhibra::app::testing

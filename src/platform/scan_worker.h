// Decodes camera frames on a thread of its own: the newest frame wins, results go to a callback
// on that thread until the worker is stopped or its scanner cancelled.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/scanner.h"

namespace exhibra::platform {

class ScanWorker {
  public:
    using Found = std::function<void(const ScanResult& result)>;

    // `cancellation`, when given, carries each delivery: once its Cancel has returned, nothing
    // is delivered.
    ScanWorker(std::vector<BarcodeFormat> formats, Found on_found,
               std::shared_ptr<ScanCancellation> cancellation = nullptr);
    ~ScanWorker();
    ScanWorker(const ScanWorker&) = delete;
    ScanWorker& operator=(const ScanWorker&) = delete;

    // Any thread. A frame not yet taken up is replaced: a slow decode never queues frames up.
    void Offer(Image frame);
    // While false, offered frames are dropped undecoded.
    void SetAnalyzing(bool analyzing);
    bool Analyzing() const;
    // No result is delivered once it returns, except the one its caller is delivering when it
    // is called from the callback itself (it then does not wait). Safe to call twice.
    void Stop();
    // Frames decoded so far (with and without a code), each counted once its result, if any,
    // has been delivered.
    long Decoded() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace exhibra::platform

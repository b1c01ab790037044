#include "platform/scan_worker.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace exhibra::platform {

struct ScanWorker::State {
    std::vector<BarcodeFormat> formats;
    Found on_found;
    std::shared_ptr<ScanCancellation> cancellation;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Image> pending;
    bool stopped = false;
    std::atomic<bool> analyzing{true};
    std::atomic<long> decoded{0};

    bool Delivering() const { return !stopped && analyzing; }

    // The worker's loop; owns a reference, so a worker stopped from its own callback may go.
    static void Run(const std::shared_ptr<State>& self) {
        std::unique_lock lock(self->mutex);
        while (true) {
            self->wake.wait(lock, [&] { return self->stopped || self->pending.has_value(); });
            if (self->stopped)
                return;
            Image frame = std::move(*self->pending);
            self->pending.reset();
            lock.unlock();
            auto result = DecodeBarcode(frame, self->formats);
            lock.lock();
            if (result && self->Delivering()) {
                lock.unlock();
                // The cancel is read and the result delivered under the cancel's lock, so a
                // cancel either comes first and nothing is delivered, or waits for the delivery.
                if (self->cancellation != nullptr)
                    self->cancellation->Deliver([&] { self->on_found(*result); });
                else
                    self->on_found(*result);
                lock.lock();
            }
            ++self->decoded;
        }
    }
};

ScanWorker::ScanWorker(std::vector<BarcodeFormat> formats, Found on_found,
                       std::shared_ptr<ScanCancellation> cancellation)
    : state_(std::make_shared<State>()) {
    state_->formats = std::move(formats);
    state_->on_found = std::move(on_found);
    state_->cancellation = std::move(cancellation);
    thread_ = std::thread([state = state_] { State::Run(state); });
}

ScanWorker::~ScanWorker() {
    Stop();
}

void ScanWorker::Offer(Image frame) {
    if (!state_->analyzing)
        return;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped)
            return;
        state_->pending = std::move(frame);
    }
    state_->wake.notify_one();
}

void ScanWorker::SetAnalyzing(bool analyzing) {
    state_->analyzing = analyzing;
}

bool ScanWorker::Analyzing() const {
    return state_->analyzing;
}

void ScanWorker::Stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        state_->pending.reset();
    }
    state_->wake.notify_one();
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Called from the result callback: the loop ends when the callback returns.
        thread_.detach();
    } else {
        thread_.join();
    }
}

long ScanWorker::Decoded() const {
    return state_->decoded;
}

}  // namespace exhibra::platform

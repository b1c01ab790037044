// The kit's decoding thread: results, the newest frame, stopping, cancel and the analysis flag.
#include "platform/scan_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace exhibra::platform {
namespace {

using namespace std::chrono_literals;

Image Code(const std::string& text) {
    return *EncodeBarcode(text, BarcodeFormat::QrCode, 200, 200, 20);
}

Image Blank() {
    Image image{200, 200, std::vector<uint8_t>(200 * 200 * 4, 255)};
    return image;
}

class Results {
  public:
    ScanWorker::Found Handler() {
        return [this](const ScanResult& result) {
            std::lock_guard lock(mutex_);
            texts_.push_back(result.text.value_or(""));
            threads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return texts_.size() >= count; });
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
    std::vector<std::thread::id> threads_;
};

// Waits until the worker has decoded `count` frames in all.
void WaitDecoded(const ScanWorker& worker, long count) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (worker.Decoded() < count && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_GE(worker.Decoded(), count);
}

TEST(ScanWorker, DeliversEachCodeOnItsOwnThreadAndNothingForFramesWithout) {
    Results results;
    ScanWorker worker({BarcodeFormat::QrCode}, results.Handler());
    worker.Offer(Blank());
    WaitDecoded(worker, 1);
    worker.Offer(Code("first"));
    ASSERT_TRUE(results.WaitFor(1));
    worker.Offer(Code("A & B"));
    ASSERT_TRUE(results.WaitFor(2));
    EXPECT_EQ(results.Texts(), (std::vector<std::string>{"first", "A & B"}));
    for (auto id : results.Threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(ScanWorker, NothingIsDeliveredAfterStopCancelOrWhileNotAnalysing) {
    struct Case {
        const char* name;
        std::function<void(ScanWorker&, Scanner&)> before_frame;
    };
    const Case cases[] = {
        {"stopped", [](ScanWorker& w, Scanner&) { w.Stop(); }},
        {"cancelled", [](ScanWorker&, Scanner& scanner) { scanner.Cancel(); }},
        {"not analysing", [](ScanWorker& w, Scanner&) { w.SetAnalyzing(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Results results;
        Scanner scanner;
        ScanWorker worker({BarcodeFormat::QrCode}, results.Handler(), scanner.Cancellation());
        c.before_frame(worker, scanner);
        worker.Offer(Code("late"));
        worker.Offer(Blank());
        // A frame that is taken up at all is decoded before the blank one behind it.
        std::this_thread::sleep_for(50ms);
        worker.Stop();
        EXPECT_TRUE(results.Texts().empty());
    }
}

TEST(ScanWorker, NoResultFollowsACancelThatRacesIt) {
    // The result callback stands for the screen posting its route; the cancel, for the cancel
    // button, after which the page must see no route. The callback takes a while, so a cancel
    // often lands while a delivery is under way.
    const Image code = Code("route");
    int delivered = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::mutex mutex;
        std::vector<std::string> events;
        const auto record = [&](const char* event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
        };
        Scanner scanner;
        ScanWorker worker(
            {BarcodeFormat::QrCode},
            [&](const ScanResult&) {
                std::this_thread::sleep_for(200us);
                record("result");
            },
            scanner.Cancellation());
        worker.Offer(code);
        // Cancels at every point of the decode and the delivery across the rounds.
        const auto at = std::chrono::steady_clock::now() + std::chrono::microseconds(round * 10);
        while (std::chrono::steady_clock::now() < at)
            std::this_thread::yield();
        scanner.Cancel();
        record("cancel");
        worker.Offer(code);
        worker.Stop();
        std::lock_guard lock(mutex);
        ASSERT_EQ(events.back(), "cancel");
        delivered += events.size() > 1 ? 1 : 0;
    }
    // Some rounds delivered before the cancel came: the race was run, not avoided.
    EXPECT_GT(delivered, 0);
}

TEST(ScanWorker, StoppingFromTheResultCallbackNeitherHangsNorDeliversMore) {
    Results results;
    std::unique_ptr<ScanWorker> worker;
    auto handler = results.Handler();
    worker = std::make_unique<ScanWorker>(std::vector<BarcodeFormat>{BarcodeFormat::QrCode},
                                          [&](const ScanResult& result) {
                                              // Stopped before the test can see the result
                                              // and drop the worker.
                                              worker->Stop();
                                              handler(result);
                                          });
    worker->Offer(Code("once"));
    ASSERT_TRUE(results.WaitFor(1));
    worker->Offer(Code("twice"));
    worker.reset();
    EXPECT_EQ(results.Texts(), std::vector<std::string>{"once"});
}

TEST(Scanner, EncodedCodesFillTheSizeAskedAndReadBack) {
    struct Case {
        BarcodeFormat format;
        std::string text;
        int width, height;
    };
    const Case cases[] = {
        {BarcodeFormat::QrCode, "https://exhibra.test/a b&c", 300, 300},
        {BarcodeFormat::Pdf417, "TICKET 7", 400, 150},
        {BarcodeFormat::Code39, "ABC-123", 400, 100},
    };
    for (const auto& c : cases) {
        const auto image = EncodeBarcode(c.text, c.format, c.width, c.height, 30);
        ASSERT_TRUE(image.has_value()) << c.text;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        const auto read = DecodeBarcode(*image, {c.format});
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(read->text, c.text);
    }
    EXPECT_EQ(EncodeBarcode("x", BarcodeFormat::QrCode, 0, 0, 10), std::nullopt);
}

}  // namespace
}  // namespace exhibra::platform

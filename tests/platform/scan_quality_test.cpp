// The kit's decoder on camera-like frames: turned up to 10 degrees, slightly blurred, on a busy
// background. The full decode-rate table over more sizes and blurs is a benchmark (bench/scan).
#include <gtest/gtest.h>

#include <algorithm>

#include "barcode_frames.h"
#include "platform/local_threshold.h"
#include "platform/scanner.h"

namespace exhibra::platform {
namespace {

struct Sample {
    BarcodeFormat format;
    const char* text;
};

constexpr Sample kSamples[] = {
    {BarcodeFormat::QrCode, "https://exhibra.test/visit?id=4711&room=North Hall"},
    {BarcodeFormat::Pdf417, "TICKET 2026-4711 NORTH HALL ROW 12 SEAT 7 ADULT VALID ALL DAY"},
    {BarcodeFormat::Code39, "EXH-2026-0042"},
};

TEST(ScanQuality, TurnedAndSlightlyBlurredCodesReadInEveryFormat) {
    for (const auto& sample : kSamples) {
        for (double degrees : {0.0, -10.0, 10.0}) {
            for (int blur : {0, 1}) {
                demo::BarcodeFrame recipe{sample.text, sample.format, degrees, 4, blur};
                recipe.seed = static_cast<uint32_t>(degrees + 20) * 3 + blur;
                const Image frame = demo::MakeBarcodeFrame(recipe);
                const auto result = DecodeBarcode(frame, {sample.format});
                ASSERT_TRUE(result.has_value())
                    << sample.text << " at " << degrees << " degrees, blur " << blur;
                EXPECT_EQ(result->text, sample.text);
                EXPECT_EQ(result->format, sample.format);
            }
        }
    }
}

TEST(ScanQuality, ABackgroundWithoutACodeReadsAsNothing) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        EXPECT_EQ(DecodeBarcode(demo::MakeEmptyFrame(1280, 720, seed), {}), std::nullopt);
    }
}

// The second look's neighbourhood sums over a white frame pass 2^32 after about 16.8
// megapixels; a dark mark must still stand out wherever it lies, and nothing else may.
TEST(ScanQuality, TheSecondLookThresholdsAFrameOfAnySize) {
    constexpr int kWidth = 4160;
    constexpr int kHeight = 4100;  // 17.1 megapixels of white
    static_assert(255ULL * kWidth * kHeight > (1ULL << 32));
    struct Mark {
        int x, y;
    };
    constexpr Mark kMarks[] = {{10, 10}, {kWidth / 2, kHeight / 2}, {kWidth - 12, kHeight - 12}};
    constexpr int kSide = 3;
    std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * kHeight, 255);
    for (const Mark& mark : kMarks) {
        for (int y = mark.y; y < mark.y + kSide; ++y)
            std::fill_n(plane.begin() + static_cast<ptrdiff_t>(y) * kWidth + mark.x, kSide, 100);
    }
    const auto binary = LocalThreshold(plane, kWidth, kHeight);
    ASSERT_EQ(binary.size(), plane.size());
    for (const Mark& mark : kMarks) {
        EXPECT_EQ(binary[static_cast<size_t>(mark.y + 1) * kWidth + mark.x + 1], 0)
            << "mark at " << mark.x << ", " << mark.y;
    }
    EXPECT_EQ(std::count(binary.begin(), binary.end(), 0), std::size(kMarks) * kSide * kSide);
}

}  // namespace
}  // namespace exhibra::platform

// The kit's decoder on camera-like frames: turned up to 10 degrees, slightly blurred, on a busy
// background. The full decode-rate table over more sizes and blurs is a benchmark (bench/scan).
#include <gtest/gtest.h>

#include "barcode_frames.h"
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

}  // namespace
}  // namespace exhibra::platform

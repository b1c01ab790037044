/*
 * Feeds generated images through the barcode decoder, the headless scanner view, the image helpers
 * and the headless photo album. Barcodes are drawn by ZXing and turned into RGBA, so the decoder
 * is checked against text known beforehand. The scanner view passes a frame on only between
 * StartScanning and StopScanning, and only while analyzing is on. Album results arrive as
 * main-thread postings, so nothing is reported before DrainMain.
 */
#include <gtest/gtest.h>

#include <fstream>

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include "platform/headless/headless_host.h"
#include "platform/media.h"
#include "platform/scanner.h"

namespace exhibra::platform {
namespace {

Image Encode(ZXing::BarcodeFormat format, const std::string& text, int width, int height) {
    ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(format).setMargin(10).encode(text, width, height);
    Image image;
    image.width = matrix.width();
    image.height = matrix.height();
    // Starts as opaque white; the loop then blackens the set modules' colour bytes and leaves
    // alpha at 255.
    image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4, 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!matrix.get(x, y))
                continue;
            uint8_t* px = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            px[0] = px[1] = px[2] = 0;
        }
    }
    return image;
}

TEST(Scanner, DecodesOnlyTheFormatsAsked) {
    Image qr = Encode(ZXing::BarcodeFormat::QRCode, "https://example.test/?a=1", 300, 300);
    Image code39 = Encode(ZXing::BarcodeFormat::Code39, "AB-123", 400, 100);
    auto read = DecodeBarcode(qr, {BarcodeFormat::QrCode});
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->text, "https://example.test/?a=1");
    EXPECT_EQ(DecodeBarcode(qr, {BarcodeFormat::Code39}), std::nullopt);
    auto read39 = DecodeBarcode(code39, {BarcodeFormat::Code39});
    ASSERT_TRUE(read39.has_value());
    EXPECT_EQ(read39->text, "AB-123");
    EXPECT_EQ(DecodeBarcode(Image{}, {}), std::nullopt);
}

TEST(Scanner, HeadlessViewDeliversDecodedFramesWhileScanning) {
    headless::HeadlessHost host;
    auto view = std::static_pointer_cast<headless::HeadlessScannerView>(
        host.CreateScannerView(Rect{0, 0, 414, 896}));
    std::vector<std::string> results;
    int setups = 0;
    uint64_t token = view->AddSetupComplete([&] { ++setups; });
    ScanningOptions options;
    options.possible_formats = {BarcodeFormat::QrCode};
    options.resolution_selector = [](const std::vector<CameraResolution>& list) {
        // Picks the second resolution offered; at() throws if the list has fewer than two.
        return list.at(1);
    };
    Image qr = Encode(ZXing::BarcodeFormat::QRCode, "hello", 200, 200);
    EXPECT_FALSE(view->FeedFrame(qr));  // not scanning yet
    view->StartScanning([&](const ScanResult& r) { results.push_back(*r.text); }, options);
    EXPECT_EQ(view->ChosenResolution(), (CameraResolution{1920, 1080}));
    view->CompleteSetup();
    // Once the token is removed, the second CompleteSetup must not reach the callback, so the
    // count stays 1.
    view->RemoveSetupComplete(token);
    view->CompleteSetup();
    EXPECT_EQ(setups, 1);
    // Pausing analysis drops frames without ending the scan: the same callback gets the frame
    // after analysis resumes.
    view->SetAnalyzing(false);
    EXPECT_FALSE(view->FeedFrame(qr));
    view->SetAnalyzing(true);
    EXPECT_TRUE(view->FeedFrame(qr));
    view->StopScanning();
    view->StopScanning();
    EXPECT_FALSE(view->FeedFrame(qr));
    EXPECT_EQ(results, std::vector<std::string>{"hello"});
}

TEST(Media, RedrawsAndEncodesJpeg) {
    Image image;
    image.width = 40;
    image.height = 20;
    image.rgba.assign(40 * 20 * 4, 200);
    Image smaller = RedrawImage(image, 20, 10);
    EXPECT_EQ(smaller.width, 20);
    EXPECT_EQ(smaller.height, 10);
    EXPECT_EQ(smaller.rgba.size(), 20u * 10u * 4u);
    std::vector<uint8_t> jpeg = EncodeJpeg(image, 0.7);
    ASSERT_GT(jpeg.size(), 4u);
    // 0xFF 0xD8 is the marker that opens a JPEG stream.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_TRUE(EncodeJpeg(Image{}, 0.7).empty());
    EXPECT_TRUE(RedrawImage(image, 0, 10).Empty());

    auto file = std::filesystem::temp_directory_path() / "exhibra-media-test.jpg";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // file is loaded.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    auto loaded = LoadImageFile(file.string());
    // Removed before the assertion below, which would leave the test early and the file behind.
    std::filesystem::remove(file);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->width, 40);
    EXPECT_EQ(LoadImageFile("/nonexistent/file.png"), std::nullopt);
}

TEST(Media, AlbumSavesReportOnMain) {
    headless::HeadlessHost host;
    auto image = std::make_shared<const Image>(Image{1, 1, {0, 0, 0, 255}});
    std::vector<std::string> reports;
    auto report = [&](const std::optional<std::string>& error) {
        EXPECT_TRUE(host.IsMainThread());
        reports.push_back(error.value_or("saved"));
    };
    host.SaveToPhotoAlbum(image, report);
    // Set between the two saves and before either report runs: the first still reports "saved", so
    // each save's outcome is settled when it is requested, not when the queue is drained.
    host.SetAlbumError("denied");
    host.SaveToPhotoAlbum(image, report);
    EXPECT_TRUE(reports.empty());
    host.DrainMain();
    EXPECT_EQ(reports, (std::vector<std::string>{"saved", "denied"}));
    EXPECT_EQ(host.AlbumImages().size(), 1u);
}

}  // namespace
}  // namespace exhibra::platform

/*
 * Reads barcodes out of camera frames and draws them from text, both through ZXing, and orders a
 * scan's cancel against its deliveries. DecodeBarcode goes from cheap to costly: the frame as it
 * came, then a locally thresholded copy, then, if PDF417 is wanted, slightly turned copies; the
 * first hit ends the search. The pixel helpers index raw buffers without checks of their own and
 * rely on the size test at its start. The cancel flag sits apart from this, behind one recursive
 * mutex that Deliver holds while the callback runs.
 */
#include "platform/scanner.h"

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/local_threshold.h"

namespace exhibra::platform {
namespace {

ZXing::BarcodeFormat ToZxing(BarcodeFormat format) {
    switch (format) {
        case BarcodeFormat::Code39:
            return ZXing::BarcodeFormat::Code39;
        case BarcodeFormat::Pdf417:
            return ZXing::BarcodeFormat::PDF417;
        case BarcodeFormat::QrCode:
            return ZXing::BarcodeFormat::QRCode;
    }
    // Reached only by a value cast from outside the enum; None adds no format to the set that
    // DecodeBarcode builds.
    return ZXing::BarcodeFormat::None;
}

// Translates the decoder's format back by looking for it in `wanted`, so a valid code of a format
// that was not asked for counts as nothing found.
std::optional<ScanResult> Read(const ZXing::ImageView& view, const ZXing::DecodeHints& hints,
                               const std::vector<BarcodeFormat>& wanted) {
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    for (BarcodeFormat format : wanted) {
        if (ToZxing(format) == result.format())
            return ScanResult{result.text(), format};
    }
    return std::nullopt;
}

// Integer grey value: the weights add up to 256, so white gives 255 * 256 >> 8 = 255 and the sum
// never overflows the byte. Pure red gives 255 * 77 >> 8 = 76. The fourth byte of each pixel is
// skipped.
std::vector<uint8_t> Luminance(const Image& frame) {
    std::vector<uint8_t> out(static_cast<size_t>(frame.width) * frame.height);
    const uint8_t* p = frame.rgba.data();
    for (uint8_t& value : out) {
        value = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
        p += 4;
    }
    return out;
}

// The plane turned by `degrees` about its centre (nearest neighbour; white outside).
std::vector<uint8_t> Turned(const std::vector<uint8_t>& plane, int w, int h, double degrees) {
    std::vector<uint8_t> out(plane.size(), 255);
    const double radians = degrees * M_PI / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    // Works backwards, from each target pixel to its source, so the turned plane has no holes. For
    // a 100 x 100 plane and 3 degrees, target (0, 0) comes from about (2.7, -2.5), which is
    // outside, and stays white.
    for (int y = 0; y < h; ++y) {
        const double dy = y - cy;
        // The source of x = 0, then a constant step along the row.
        double sx = -cx * c - dy * s + cx;
        double sy = -cx * s + dy * c + cy;
        uint8_t* row = out.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, sx += c, sy += s) {
            const int ix = static_cast<int>(sx);
            const int iy = static_cast<int>(sy);
            // The sign is tested on the doubles because the casts cut towards zero: -0.4 would
            // become index 0 and smear the edge outwards.
            if (sx >= 0 && sy >= 0 && ix < w && iy < h)
                row[x] = plane[static_cast<size_t>(iy) * w + ix];
        }
    }
    return out;
}

}  // namespace

// The flag and texts are copied, so later edits to the scanner do not reach the view; the
// cancellation is shared, so a later Cancel does.
void ScannerView::TakeOverSettings(const Scanner& scanner) {
    use_custom_overlay = scanner.use_custom_overlay;
    top_text = scanner.top_text;
    bottom_text = scanner.bottom_text;
    cancel_button_text = scanner.cancel_button_text;
    flash_button_text = scanner.flash_button_text;
    cancellation_ = scanner.Cancellation();
}

void ScanCancellation::Cancel() {
    std::lock_guard lock(mutex_);
    // Nothing sets this back: a cancelled scan stays cancelled.
    cancelled_ = true;
}

bool ScanCancellation::Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool ScanCancellation::Deliver(const std::function<void()>& deliver) {
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return false;
    // The mutex is held here, so the callback must not wait for another thread that calls Cancel
    // or Cancelled on the same object: neither would get on.
    deliver();
    return true;
}

std::optional<ScanResult> DecodeBarcode(const Image& frame,
                                        const std::vector<BarcodeFormat>& formats) {
    // The raw reads below need exactly four bytes per pixel, 1228800 for 640 x 480. The cast makes
    // the product a size_t before it can overflow an int.
    if (frame.Empty() || frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * 4) {
        return std::nullopt;
    }
    std::vector<BarcodeFormat> wanted = formats;
    if (wanted.empty())
        wanted = {BarcodeFormat::Code39, BarcodeFormat::Pdf417, BarcodeFormat::QrCode};
    ZXing::BarcodeFormats zx_formats;
    for (BarcodeFormat format : wanted)
        zx_formats |= ToZxing(format);
    ZXing::DecodeHints hints;
    hints.setFormats(zx_formats);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    ZXing::ImageView view(frame.rgba.data(), frame.width, frame.height, ZXing::ImageFormat::RGBX);
    if (auto found = Read(view, hints, wanted))
        return found;
    // Second look at a locally thresholded frame: blur and a busy background defeat the
    // decoder's own binarizers more often than the code itself does.
    const auto luminance = Luminance(frame);
    ZXing::DecodeHints binary_hints = hints;
    // The plane is already thresholded, so one cut for the whole picture is enough.
    binary_hints.setBinarizer(ZXing::Binarizer::GlobalHistogram);
    {
        const auto binary = LocalThreshold(luminance, frame.width, frame.height);
        ZXing::ImageView binary_view(binary.data(), frame.width, frame.height,
                                     ZXing::ImageFormat::Lum);
        if (auto found = Read(binary_view, binary_hints, wanted))
            return found;
    }
    if (!zx_formats.testFlag(ZXing::BarcodeFormat::PDF417))
        return std::nullopt;
    // The PDF417 finder follows rows: a code tilted a few degrees reads once turned back.
    binary_hints.setFormats(ZXing::BarcodeFormat::PDF417);
    // The two reads above have tried the quarter turns; these passes look only for small tilts.
    binary_hints.setTryRotate(false);
    // Small tilts come first. Steps of 3 degrees up to 12 leave a tilt of up to 13.5 degrees
    // within 1.5 of a tried angle.
    for (double degrees : {3.0, -3.0, 6.0, -6.0, 9.0, -9.0, 12.0, -12.0}) {
        // Each pass turns the original grey plane, so resampling errors do not add up from pass to
        // pass.
        const auto binary = LocalThreshold(Turned(luminance, frame.width, frame.height, degrees),
                                           frame.width, frame.height);
        ZXing::ImageView binary_view(binary.data(), frame.width, frame.height,
                                     ZXing::ImageFormat::Lum);
        if (auto found = Read(binary_view, binary_hints, wanted))
            return found;
    }
    return std::nullopt;
}

std::optional<Image> EncodeBarcode(const std::string& text, BarcodeFormat format, int width,
                                   int height, int margin) {
    if (width <= 0 || height <= 0)
        return std::nullopt;
    try {
        ZXing::MultiFormatWriter writer(ToZxing(format));
        writer.setMargin(margin);
        const ZXing::BitMatrix matrix = writer.encode(text, width, height);
        // Some writers stop short of the size asked; the rest is quiet zone.
        Image image{std::max(width, matrix.width()), std::max(height, matrix.height()), {}};
        // Fills the alpha bytes too, so the image is opaque white and the loop only has to blacken
        // the set modules.
        image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 255);
        // Never negative, as the image is at least as large as the matrix. An odd remainder goes
        // to the right and bottom: 187 columns in 200 leave 6 on the left and 7 on the right.
        const int left = (image.width - matrix.width()) / 2;
        const int top = (image.height - matrix.height()) / 2;
        for (int y = 0; y < matrix.height(); ++y) {
            for (int x = 0; x < matrix.width(); ++x) {
                if (!matrix.get(x, y))
                    continue;
                uint8_t* p =
                    image.rgba.data() + (static_cast<size_t>(y + top) * image.width + x + left) * 4;
                p[0] = p[1] = p[2] = 0;
            }
        }
        return image;
    } catch (const std::exception&) {
        // The writer throws on text its format cannot hold.
        return std::nullopt;
    }
}

}  // namespace exhibra::platform

#include "platform/scanner.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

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
    return ZXing::BarcodeFormat::None;
}

}  // namespace

std::optional<ScanResult> DecodeBarcode(const Image& frame,
                                        const std::vector<BarcodeFormat>& formats) {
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
    ZXing::ImageView view(frame.rgba.data(), frame.width, frame.height, ZXing::ImageFormat::RGBX);
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    for (BarcodeFormat format : wanted) {
        if (ToZxing(format) == result.format())
            return ScanResult{result.text(), format};
    }
    return std::nullopt;
}

}  // namespace exhibra::platform

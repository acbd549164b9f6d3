// ZXing-cpp behind the code reading component's entry: the program loads this on first use.
#include "Platform/Vision/CodeComponent.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace {

std::vector<Vision::BarcodeObservation> read(const QImage& gray)
{
    std::vector<Vision::BarcodeObservation> found;
    const ZXing::ImageView view(
        gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    // The default hints look for every format, also rotated and in downscaled copies of large images.
    const ZXing::Results results = ZXing::ReadBarcodes(view, ZXing::DecodeHints());
    const double width = gray.width();
    const double height = gray.height();
    for (const ZXing::Result& result : results) {
        if (!result.isValid())
            continue;
        const auto& position = result.position();
        int minX = position[0].x, maxX = position[0].x, minY = position[0].y, maxY = position[0].y;
        for (const auto& point : position) {
            minX = std::min(minX, point.x);
            maxX = std::max(maxX, point.x);
            minY = std::min(minY, point.y);
            maxY = std::max(maxY, point.y);
        }
        Vision::BarcodeObservation code;
        const std::string text = result.text();
        if (!text.empty() || !result.bytes().empty())
            code.payloadString = QString::fromUtf8(text.data(), qsizetype(text.size()));
        // Corner points are pixel positions; the last row and column they name are inside the code.
        code.boundingBox
            = QRectF(minX / width, 1.0 - (maxY + 1) / height, (maxX + 1 - minX) / width, (maxY + 1 - minY) / height);
        code.symbology = QString::fromStdString(ZXing::ToString(result.format()));
        found.push_back(std::move(code));
    }
    return found;
}

const Vision::CodeComponent component { read };

} // namespace

extern "C" __attribute__((visibility("default"))) const Vision::CodeComponent* vantorelleCodeComponent()
{
    return &component;
}

/*
 * Compares a captured image with the page pixel by pixel, from the top row down, and words the
 * outcome as text.
 */
#include "ScrollingTester.h"

namespace ScrollingTester {

QString differenceFromPage(const QImage& image, const QImage& page, int columns)
{
    if (image.isNull())
        return QStringLiteral("no image");
    // Both become 32 bits a pixel, so the scan lines below can be read as QRgb.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    const QImage b = page.convertToFormat(QImage::Format_RGB32);
    // A width mismatch alone is not reported: columns beyond the narrowest of the three are
    // ignored.
    const int width = std::min({ a.width(), b.width(), columns });
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* got = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* want = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if ((got[x] & 0xffffff) != (want[x] & 0xffffff))
                return QStringLiteral("%1 rows for the page's %2; the first difference at row %3, column %4")
                    .arg(a.height())
                    .arg(b.height())
                    .arg(y)
                    .arg(x);
        }
    }
    // Reached only when all shared rows match, for example 1499 rows against 1500.
    if (a.height() != b.height())
        return QStringLiteral("%1 rows for the page's %2, alike as far as both go").arg(a.height()).arg(b.height());
    return {};
}

} // namespace ScrollingTester

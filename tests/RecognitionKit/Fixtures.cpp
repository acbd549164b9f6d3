/*
 * Draws the synthetic images for recognition tests: lines of text, barcodes, and pieces pasted
 * together on one canvas.
 */
#include "Fixtures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace Fixtures {

// `origin` is the top of the first line, while QPainter places text by its baseline, so the ascent
// is added first. Lines are 1.5 font heights apart, rounded down: a height of 23 gives a step of
// 34.
void drawText(QImage& image, const QStringList& lines, int pixelSize, QPoint origin, QColor ink)
{
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(ink);
    const QFontMetrics metrics(font);
    int baseline = origin.y() + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPoint(origin.x(), baseline), line);
        baseline += int(metrics.height() * 1.5);
    }
}

QImage textImage(QSize size, const QStringList& lines, int pixelSize, QPoint origin, QColor ink, QColor background)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    drawText(image, lines, pixelSize, origin, ink);
    return image;
}

QImage codeImage(ZXing::BarcodeFormat format, const std::string& payload, int width, int height)
{
    // The image below takes its size from the matrix the writer returns, not from `width` and
    // `height`.
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(10).encode(payload, width, height);
    QImage image(bits.width(), bits.height(), QImage::Format_RGB32);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixel(x, y, bits.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

void paste(QImage& image, const QImage& piece, QPoint at)
{
    QPainter painter(&image);
    painter.drawImage(at, piece);
}

// "Show in Finder" becomes "showinfinder", so line breaks and word gaps cannot make a comparison
// fail.
QString squeezed(const QString& text)
{
    QString result;
    for (QChar c : text)
        if (!c.isSpace())
            result.append(c.toLower());
    return result;
}

} // namespace Fixtures

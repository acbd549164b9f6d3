#pragma once

#include <ZXing/BarcodeFormat.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <string>

namespace Fixtures {

/// `lines` in DejaVu Sans at `pixelSize`, the first line's top at `origin`, on a canvas of `background`.
QImage textImage(QSize size, const QStringList& lines, int pixelSize = 20, QPoint origin = QPoint(20, 20),
    QColor ink = Qt::black, QColor background = Qt::white);
/// Draws `lines` onto `image` (see textImage).
void drawText(QImage& image, const QStringList& lines, int pixelSize, QPoint origin, QColor ink);
/// A code made by ZXing's writer, `module` pixels per module, with a quiet zone, black on white.
QImage codeImage(ZXing::BarcodeFormat format, const std::string& payload, int width, int height);
/// Copies `piece` into `image` with its top-left corner at `at`.
void paste(QImage& image, const QImage& piece, QPoint at);
/// Lower-cased text without any white space, for loose comparisons of recognised text.
QString squeezed(const QString& text);

} // namespace Fixtures

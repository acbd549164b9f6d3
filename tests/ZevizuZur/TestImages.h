#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

/// The images and files the document core's tests work on.
namespace TestImages {

/// An RGB image whose neighbouring pixels differ, so that a shifted, scaled or cropped copy shows; `blue` tells
/// images of one size apart.
inline QImage sample(int width, int height, int blue = 90)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, blue));
    return image;
}

/// Writes `bytes` to `path` whole; gives the path.
inline QString write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace TestImages

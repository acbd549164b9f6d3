#pragma once

#include "Platform/Media/MovieReader.h"

#include <QImage>

#include <cstring>

/// A decoded picture as an image to paint (its bytes are already in the image's pixel order).
inline QImage imageOf(const Media::BGRAPicture& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(image.scanLine(y), picture.bytes.data() + size_t(y) * size_t(picture.width) * 4,
            size_t(picture.width) * 4);
    return image;
}

#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Screen {

/// One picture of a screen stream, as the stream hands it to its consumers. The pixels are shared, not copied,
/// when the value is copied, so a frame can wait in a queue without holding the stream's own buffer.
struct ScreenFrame {
    enum class PixelFormat {
        /// A layout the consumers do not read (a 16-bit visual, for instance).
        unknown,
        /// Four bytes a pixel: blue, green, red and one byte that carries nothing, in memory order.
        bgra32,
    };

    /// Rows from top to bottom, each `bytesPerRow` bytes apart; bytes past a row's pixels are padding.
    QByteArray data;
    qsizetype bytesPerRow = 0;
    int width = 0;
    int height = 0;
    PixelFormat pixelFormat = PixelFormat::unknown;
};

} // namespace Screen

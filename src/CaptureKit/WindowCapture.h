#pragma once

#include <QImage>
#include <QRectF>

/// The capture of one window.
struct WindowCapture {
    quint32 windowID = 0;
    /// The window's frame in global display space (points), as the capture service reports it.
    QRectF frame;
    /// Pixels per point of `image`.
    double scale = 1.0;
    QImage image;
};

#pragma once

#include <QSize>

class QWidget;

/// Windows fit the screen they open on: one whose content is taller scrolls inside instead of running past the
/// screen's edge.
namespace WindowFit {

/// The largest size `window` may take on its screen: the screen's free area less the frame and title bar the
/// window manager puts around it (the window's own once it has one, else a usual one).
QSize room(const QWidget* window);

} // namespace WindowFit

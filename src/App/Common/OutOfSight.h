#pragma once

class QWidget;

/// Draws `window` once into an image of its size, never on screen: the first drawing loads the style's parts, the
/// fonts' glyphs and the symbols, which the window's first drawing on screen then finds ready. The pointer shapes
/// its widgets show are loaded from the cursor theme too. For warm-ups.
void drawOutOfSight(QWidget& window);

/// Starts the threads the painter spreads a tall gradient over (a scroll bar's groove and handle), which it starts on
/// first need and lets go after half a minute unused: starting them holds a window's first frame up by milliseconds.
/// For the time a window manager takes to map a window that was just shown.
void startPaintThreads();

#pragma once

class QWidget;

/// Draws `window` once into an image of its size, never on screen: the first drawing loads the style's parts, the
/// fonts' glyphs and the symbols, which the window's first drawing on screen then finds ready. The pointer shapes
/// its widgets show are loaded from the cursor theme too. For warm-ups.
void drawOutOfSight(QWidget& window);

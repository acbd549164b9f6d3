#pragma once

#include <QStringList>

class QWidget;

/// What a user would point at in a laid-out window: a label, button or list row given less room than its text
/// needs (cut, or wrapped into fewer lines than it has), one clipped by a box around it, or two that overlap. Text
/// inside a scroll area counts where it is scrolled into view. Each fault names the text and what is wrong.
QStringList layoutFaults(QWidget* window);

/// What a user with weaker sight could not read in the window as it is drawn: text with less than 4.5:1 contrast
/// against what lies behind it, and an icon-only control or a picture with less than 3:1. The strongest pixel in the
/// widget's visible part stands for its ink and the commonest one for its background, so a label passes when its
/// text, drawn whole, stands out enough; disabled controls are left out, as their dimness says they are inactive.
QStringList contrastFaults(QWidget* window);

/// Whether `window` is larger than the room its screen offers (the screen's free area less a title bar and frame):
/// empty when it fits.
QStringList screenFaults(QWidget* window);

#pragma once

#include <QStringList>

class QWidget;

/// What a user would point at in a laid-out window: a label, button or list row given less room than its text
/// needs (cut, or wrapped into fewer lines than it has), one clipped by a box around it, or two that overlap. Text
/// inside a scroll area counts where it is scrolled into view. Each fault names the text and what is wrong.
QStringList layoutFaults(QWidget* window);

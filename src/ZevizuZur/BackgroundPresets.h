#pragma once

#include "ZevizuZur/BackgroundGradient.h"

#include <QList>

/// The twelve preset gradients, in the order the background panel shows them. The first is the default gradient.
namespace BackgroundPresets {

/// Built once, on first use, from any thread.
const QList<BackgroundGradient>& gradients();

} // namespace BackgroundPresets

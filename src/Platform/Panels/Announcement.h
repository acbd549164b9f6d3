#pragma once

#include <QString>

#include <functional>

class QAccessibleEvent;
class QAccessibleInterface;

namespace Panels {

/// Where announcements go: Qt's accessibility by default; tests record them instead, since Qt delivers nothing
/// without a running bridge.
using AccessibilityPost = std::function<void(QAccessibleEvent*)>;

/// Tells assistive technology `text` at once, on behalf of `within` (a notice, the editor's canvas), as an alert
/// does: an element with the alert role, named with the text, shows up inside it. Qt's AT-SPI bridge passes no
/// alert event on, while a screen reader speaks an alert that shows. The last announcement stays answerable until
/// the next one replaces it.
void announce(QAccessibleInterface* within, const QString& text, const AccessibilityPost& post = {});

} // namespace Panels

#pragma once

#include <QObject>

/// Keeps the app's own windows (dialogs, alerts, the editor, settings) above its pins and panels while they are in
/// front: a pin floats above every ordinary window, so a window of the app's that opened below one could be hidden
/// behind it. Such a window joins the pins' layer when it shows or becomes active, and leaves it when another
/// window becomes active, so it does not stay above other programs.
class WindowStacking final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

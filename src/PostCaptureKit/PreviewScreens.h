#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QRectF>

#include <optional>

/// One display as the previews see it: its number and its visible frame (without panels and docks) in screen space.
struct PreviewScreen {
    std::optional<quint32> displayID;
    QRectF visibleFrame;
};

/// The displays and desktop settings that the previews place their panels by. The stack and the notice only
/// think in screen space; this is where that space meets the windowing system's.
class PreviewScreens : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Every display, the main one (the primary output) first.
    virtual QList<PreviewScreen> screens() const = 0;
    /// The display under the pointer, if it is known.
    virtual std::optional<quint32> pointerDisplayID() const = 0;
    /// The desktop asks for no animations.
    virtual bool reduceMotion() const = 0;
    /// A compositor runs, so window opacity is honoured; without one fades become show and hide at once.
    virtual bool canFade() const = 0;
    /// A rectangle of screen space in the windowing system's virtual-desktop pixels, and back.
    virtual QRect toDesktop(const QRectF& screenRect) const = 0;
    virtual QRectF fromDesktop(const QRect& desktopRect) const = 0;

Q_SIGNALS:
    /// Displays were added, removed, moved or resized.
    void screensChanged();
};

#pragma once

#include "Platform/Input/Shortcut.h"

#include <QObject>
#include <QString>

namespace Input {

/// Why a global grab could not be made.
enum class GrabFailure {
    heldByOtherClient, // another program holds the combination (the X server answered BadAccess)
    unknownKey, // the key is not in the table or not on the current keyboard
    noDisplay, // no X display to grab on
};

/// The outcome of a grab: ok, or the reason it failed.
struct GrabResult {
    std::optional<GrabFailure> failure;
    bool ok() const { return !failure; }
    /// One line for logs and messages ("held by another program").
    QString description() const;
};

/// System-wide key grabs: a grabbed shortcut is delivered here from every window of the desktop.
/// Grabs are counted, so one shortcut may be grabbed for several names and lives until the last release.
class KeyGrabber : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual GrabResult grab(const Shortcut& shortcut) = 0;
    virtual void ungrab(const Shortcut& shortcut) = 0;
    /// Whether another client holds the combination right now (our own grabs do not count).
    virtual bool isHeldByOtherClient(const Shortcut& shortcut) = 0;

    /// The X server time of the press that `pressed` is reporting right now; 0 outside that signal. A window opened
    /// by a shortcut asks for the focus as of this press: window managers that guard against focus stealing refuse
    /// a request dated before the user's last action elsewhere.
    quint32 pressTime() const { return m_pressTime; }

Q_SIGNALS:
    /// A grabbed shortcut was pressed (once per press; held-down repeats are not reported).
    void pressed(const Input::Shortcut& shortcut);

protected:
    quint32 m_pressTime = 0;
};

} // namespace Input

#pragma once

#include "Platform/Input/KeyGrabber.h"

#include <memory>

namespace Input {

/// Global key grabs on the X root window. Grabs live on a connection of our own, whose events a socket notifier
/// reads on the thread that made the object (the GUI thread); each shortcut is grabbed four times, alone and with
/// Caps Lock, Num Lock or both, so the locks never stop a shortcut. Whether another client holds a combination is
/// found out by trying it from a second connection: the X server answers BadAccess to the second grab.
class X11KeyGrabber final : public KeyGrabber {
    Q_OBJECT
public:
    /// Connects to $DISPLAY; without a display every grab fails with `noDisplay`.
    explicit X11KeyGrabber(QObject* parent = nullptr);
    ~X11KeyGrabber() override;

    bool isConnected() const;

    GrabResult grab(const Shortcut& shortcut) override;
    void ungrab(const Shortcut& shortcut) override;
    bool isHeldByOtherClient(const Shortcut& shortcut) override;

private:
    void readEvents();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Input

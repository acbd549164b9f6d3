#pragma once

#include "Platform/Input/KeyGrabber.h"
#include "Platform/Input/Shortcut.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace Defaults {
class UserDefaults;
}

namespace Input {

/// Named global shortcuts: each name's shortcut is kept in the user defaults under the name itself, and a name
/// with a key-down handler has its shortcut grabbed system-wide for as long as the shortcut is set. A change of
/// the stored value (from a recorder, a reset, another part of the app) moves the grab along by itself.
/// A grab that the X server refuses is logged, signalled and kept as the name's registration failure, so a
/// shortcut never looks set while it cannot fire. GUI thread only.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    GlobalShortcuts(
        Defaults::UserDefaults& store, KeyGrabber& grabber, SystemLog::Logger log, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    std::optional<Shortcut> shortcut(const QString& name) const;
    /// Stores (or, with none, removes) the name's shortcut.
    void setShortcut(const QString& name, const std::optional<Shortcut>& shortcut);
    /// Removes the shortcuts of all these names (no name has a default to return to).
    void reset(const QStringList& names);

    /// Registers the handler that a press of the name's shortcut calls, replacing an earlier one, and grabs the
    /// shortcut stored for the name (if any).
    void onKeyDown(const QString& name, std::function<void()> handler);

    /// Why the name's stored shortcut could not be grabbed; none when it is grabbed, unset or has no handler.
    std::optional<GrabResult> registrationFailure(const QString& name) const;

    /// Whether another program on the desktop holds the combination (our own grabs do not count).
    bool isUsedBySystem(const Shortcut& shortcut);

    /// The shortcuts of the app's own menu items, with each item's title: a recorder refuses them.
    void setMenuItemShortcuts(const QHash<Shortcut, QString>& titles) { m_menuItems = titles; }
    std::optional<QString> menuItemTitle(const Shortcut& shortcut) const;

    /// While suspended nothing is grabbed, so a recorder gets every combination typed into it, also the ones
    /// that are our own shortcuts. Counted: each suspend needs its resume.
    void suspend();
    void resume();
    bool isSuspended() const { return m_suspensions > 0; }

    KeyGrabber& grabber() const { return m_grabber; }

Q_SIGNALS:
    /// The stored shortcut of `name` was set or removed.
    void shortcutChanged(const QString& name);
    /// The shortcut of `name` is stored but could not be grabbed (`reason` in plain words).
    void registrationFailed(const QString& name, const Input::Shortcut& shortcut, const QString& reason);

private:
    struct Registration {
        std::function<void()> handler;
        std::optional<Shortcut> grabbed;
        std::optional<GrabResult> failure;
    };

    void updateRegistration(const QString& name);
    void dispatch(const Shortcut& shortcut);

    Defaults::UserDefaults& m_store;
    KeyGrabber& m_grabber;
    SystemLog::Logger m_log;
    QStringList m_order; // names in the order their handlers were registered
    QHash<QString, Registration> m_registrations;
    QHash<Shortcut, QString> m_menuItems;
    int m_suspensions = 0;
};

} // namespace Input

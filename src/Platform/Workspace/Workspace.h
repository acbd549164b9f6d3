#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace Workspace {

/// A running application as the desktop knows it: the process behind a top-level window.
struct RunningApplication {
    /// 0 when the window does not say which process owns it.
    qint32 processID = 0;
    /// The top-level window it was found through; the one given the focus back.
    quint32 windowID = 0;
    /// The freedesktop desktop-entry id ("org.gnome.TextEditor"), empty when none is known.
    QString desktopEntryID;
    /// The executable's file name ("gedit"), empty when it cannot be read.
    QString executableName;

    /// What the app calls a bundle identifier: the desktop-entry id, else the executable name; empty when neither.
    QString bundleIdentifier() const { return desktopEntryID.isEmpty() ? executableName : desktopEntryID; }

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

/// The desktop entry (its id, without ".desktop") that the launcher started process `pid` from; empty when unknown.
QString desktopEntryFromEnvironment(qint32 pid);
/// The id of an installed desktop entry named after a window class ("firefox", "org.gnome.Nautilus"); empty when
/// none is installed.
QString desktopEntryForClass(const QString& windowClass);
/// The file name of the executable of process `pid`; empty when it cannot be read.
QString executableName(qint32 pid);

/// The desktop's workspace services: which application is in front and handing the focus to one.
/// Later: opening URLs, revealing files in the file manager and the Trash.
class Workspace {
public:
    virtual ~Workspace() = default;

    /// The application of the active window, or none when no window is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    /// True when the application's process (or, with no known process, its window) is gone.
    virtual bool isTerminated(const RunningApplication& application) = 0;
    /// Asks the window manager to make the application's window active. False when the request could not be made.
    virtual bool activate(const RunningApplication& application) = 0;
    /// This process.
    virtual qint32 ownProcessID() const = 0;
};

/// The X11 workspace: EWMH _NET_ACTIVE_WINDOW and _NET_WM_PID on a connection of its own.
class X11Workspace final : public Workspace {
public:
    /// Connects to $DISPLAY lazily; every call answers "nothing" while no display can be opened.
    X11Workspace();
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    bool isTerminated(const RunningApplication& application) override;
    bool activate(const RunningApplication& application) override;
    qint32 ownProcessID() const override;

    /// One instance for code that has nothing injected.
    static X11Workspace& shared();

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    Connection* connection();
};

/// A workspace for tests: the front app is whatever the test sets; activations are recorded.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> front;
    qint32 ownPID = 4242;
    bool activationFails = false;
    QList<RunningApplication> activations;
    QList<qint32> terminatedProcesses;

    std::optional<RunningApplication> frontmostApplication() override { return front; }
    bool isTerminated(const RunningApplication& application) override
    {
        return terminatedProcesses.contains(application.processID);
    }
    bool activate(const RunningApplication& application) override
    {
        if (activationFails)
            return false;
        activations.append(application);
        front = application;
        return true;
    }
    qint32 ownProcessID() const override { return ownPID; }
};

} // namespace Workspace

/*
 * Finds out which application is in front on an X11 desktop and asks the window manager to give
 * one the focus. frontmostApplication() goes from the root window's active window to its process,
 * then takes an id from the process's environment, the GTK id or the window class, in that order.
 * isTerminated() and activate() take such a result back later. They share one X connection, which
 * connection() opens on first need along with the atoms they use.
 */
#include "Platform/Workspace/Workspace.h"

#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace Workspace {

/// GIO and most launchers put the desktop file they started a program from into its environment.
QString desktopEntryFromEnvironment(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = "GIO_LAUNCHED_DESKTOP_FILE=";
    // The kernel separates the variables in environ with NUL. A value of
    // /usr/share/applications/org.gnome.TextEditor.desktop loses its folder, then the 8 characters
    // of its suffix, and leaves org.gnome.TextEditor.
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (entry.startsWith(key)) {
            QString name = QFileInfo(QString::fromLocal8Bit(entry.mid(key.size()))).fileName();
            if (name.endsWith(QLatin1String(".desktop")))
                name.chop(8);
            return name;
        }
    }
    return {};
}

/// A desktop entry named after the window class ("firefox.desktop", "org.gnome.Nautilus.desktop").
QString desktopEntryForClass(const QString& windowClass)
{
    if (windowClass.isEmpty())
        return {};
    // The exact spelling goes first, as file names are case-sensitive: class Firefox finds
    // firefox.desktop on the second try, and firefox is then the id returned.
    for (const QString& candidate : { windowClass, windowClass.toLower() }) {
        const QString path = QStandardPaths::locate(
            QStandardPaths::ApplicationsLocation, candidate + QLatin1String(".desktop"));
        if (!path.isEmpty())
            return candidate;
    }
    return {};
}

QString executableName(qint32 pid)
{
    // The exe link usually can't be read for another user's process, so comm is the fallback. The
    // kernel cuts that name to 15 characters and ends it with a newline, hence the trim.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    return {};
}

struct X11Workspace::Connection {
    X11::Connection c;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0;
    xcb_atom_t wmPid = 0;
    xcb_atom_t gtkApplicationId = 0;
    xcb_atom_t utf8String = 0;

    xcb_atom_t atom(const char* name)
    {
        return X11Atoms::intern(c, name);
    }

    // The property's bytes, empty when it is missing or of another type. `longs` counts 4-byte
    // units, so the default reads at most 1024 bytes and leaves out the rest.
    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t longs = 256)
    {
        auto reply = X11::reply(c, xcb_get_property(c, 0, window, property, type, 0, longs), xcb_get_property_reply);
        if (!reply || reply->type == XCB_ATOM_NONE)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        const QByteArray value = this->property(window, property, type, 1);
        if (value.size() < 4)
            return std::nullopt;
        uint32_t result = 0;
        memcpy(&result, value.constData(), 4);
        return result;
    }

    // Asking for the attributes of a destroyed window brings an X error, which reply() turns into
    // null.
    bool windowExists(xcb_window_t window)
    {
        return X11::reply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply) != nullptr;
    }
};

// Defined here because the unique_ptr needs the complete Connection type to delete it.
X11Workspace::X11Workspace() = default;
X11Workspace::~X11Workspace() = default;

X11Workspace& X11Workspace::shared()
{
    static X11Workspace instance;
    return instance;
}

X11Workspace::Connection* X11Workspace::connection()
{
    // A failed attempt is kept as well, without a root window, so later calls return null and
    // don't connect again.
    if (!m_connection) {
        m_connection = std::make_unique<Connection>();
        m_connection->root = m_connection->c.root();
        if (m_connection->root == XCB_WINDOW_NONE)
            return nullptr;
    } else {
        return m_connection->root != XCB_WINDOW_NONE ? m_connection.get() : nullptr;
    }
    m_connection->activeWindow = m_connection->atom("_NET_ACTIVE_WINDOW");
    m_connection->wmPid = m_connection->atom("_NET_WM_PID");
    m_connection->gtkApplicationId = m_connection->atom("_GTK_APPLICATION_ID");
    m_connection->utf8String = m_connection->atom("UTF8_STRING");
    return m_connection.get();
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    Connection* x = connection();
    if (!x)
        return std::nullopt;
    const std::optional<uint32_t> window = x->cardinal(x->root, x->activeWindow, XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE || !x->windowExists(*window))
        return std::nullopt;

    RunningApplication application;
    application.windowID = *window;
    application.processID = qint32(x->cardinal(*window, x->wmPid, XCB_ATOM_CARDINAL).value_or(0));
    // An owner number above the qint32 range turns negative in the cast and counts as unknown
    // here, just like 0.
    if (application.processID > 0) {
        application.desktopEntryID = desktopEntryFromEnvironment(application.processID);
        application.executableName = executableName(application.processID);
    }
    if (application.desktopEntryID.isEmpty())
        application.desktopEntryID
            = QString::fromUtf8(x->property(*window, x->gtkApplicationId, x->utf8String)).section(QChar(0), 0, 0);
    // WM_CLASS holds the instance and the class name, each ending in a NUL.
    const QList<QByteArray> wmClass = x->property(*window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    // "firefox", NUL, "Firefox", NUL splits into firefox, Firefox and an empty rest, so index 1 is
    // the class. A missing property splits into a single empty item, which the size check keeps
    // out.
    if (application.desktopEntryID.isEmpty() && wmClass.size() >= 2)
        application.desktopEntryID = desktopEntryForClass(QString::fromLocal8Bit(wmClass.at(1)));
    if (application.executableName.isEmpty() && !wmClass.isEmpty())
        application.executableName = QString::fromLocal8Bit(wmClass.at(0));
    return application;
}

bool X11Workspace::isTerminated(const RunningApplication& application)
{
    // Signal 0 sends nothing and only tests for the process. EPERM means it exists under another
    // user, so only ESRCH counts as gone.
    if (application.processID > 0)
        return ::kill(application.processID, 0) != 0 && errno == ESRCH;
    Connection* x = connection();
    return !x || !x->windowExists(application.windowID);
}

bool X11Workspace::activate(const RunningApplication& application)
{
    Connection* x = connection();
    if (!x || application.windowID == 0 || !x->windowExists(application.windowID))
        return false;
    // EWMH: source indication 1 (an application), no timestamp, no window of ours currently active.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = application.windowID;
    event.type = x->activeWindow;
    event.data.data32[0] = 1;
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = 0;
    // The event names the target window but goes to the root with both substructure masks, where
    // the window manager listens. Success means the server accepted it, not that the focus has
    // moved.
    const xcb_void_cookie_t cookie = xcb_send_event_checked(x->c, 0, x->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    return !X11::check(x->c, cookie);
}

qint32 X11Workspace::ownProcessID() const
{
    return qint32(::getpid());
}

} // namespace Workspace

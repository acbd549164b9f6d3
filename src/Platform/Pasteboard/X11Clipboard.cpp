// The X11 side of the system pasteboard: counting changes from XFixes and reading one copy over a connection of
// our own, with a bound on every wait.
#include "Platform/Pasteboard/Pasteboard.h"

#include "Platform/Pasteboard/TargetTable.h"
#include "Platform/Workspace/Workspace.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11ClientProcess.h"
#include "Platform/X11/X11Connection.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace Pasteboard {

namespace {

using Clock = std::chrono::steady_clock;

/// An unanswered conversion, or an incremental transfer without progress for this long, ends the read: one silent
/// owner must not hold the history's job queue.
constexpr std::chrono::seconds conversionTimeout { 5 };
/// The longest one read of a copy may take.
constexpr std::chrono::seconds readTimeout { 20 };
/// The largest URI list read.
constexpr qint64 largestURIList = 16'777'216;
/// More targets than any owner offers: a longer list is cut.
constexpr qsizetype largestTargetCount = 1024;

/// Waits for the first event that `accept` takes, dropping the others, until `deadline`. Null on timeout or when
/// the connection breaks.
template <typename Accept>
X11::Event waitForEvent(xcb_connection_t* connection, Clock::time_point deadline, Accept accept)
{
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            X11::Event event(raw);
            if (accept(event.get()))
                return event;
        }
        if (xcb_connection_has_error(connection))
            return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return nullptr;
        pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
        ::poll(&descriptor, 1, int(std::min<long long>(left, 1000)));
    }
}

/// The value of a property as it came. xcb counts its length in bytes whatever the format, and the owner of the
/// copy chooses the format: scaling the length by it would read past the end of the reply.
QByteArray valueBytes(const xcb_get_property_reply_t* reply)
{
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

bool processExists(qint32 pid)
{
    return pid > 0 && QDir(QStringLiteral("/proc/%1").arg(pid)).exists();
}

/// One copy on the CLIPBOARD selection, read over a connection of its own with a window of its own.
class X11Contents final : public Contents {
public:
    X11Contents()
        : m_started(Clock::now())
    {
        if (!m_connection.isOpen() || m_connection.root() == XCB_WINDOW_NONE)
            return;
        xcb_connection_t* c = m_connection;
        m_clipboard = X11Atoms::intern(c, "CLIPBOARD");
        m_property = X11Atoms::intern(c, "VANTORELLE_SELECTION");
        m_incr = X11Atoms::intern(c, "INCR");
        m_targets = X11Atoms::intern(c, "TARGETS");
        m_owner = X11Atoms::selectionOwner(c, "CLIPBOARD");
        if (m_owner == XCB_WINDOW_NONE || m_clipboard == XCB_ATOM_NONE)
            return;
        m_window = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        listTargets();
    }

    QList<QStringList> itemTypes() override
    {
        QList<QStringList> types;
        QStringList first;
        if (!m_uriItems.isEmpty())
            first.append(m_uriItems.first().type);
        for (const auto& entry : m_plan.types) {
            if (!first.contains(entry.type))
                first.append(entry.type);
        }
        if (!first.isEmpty())
            types.append(first);
        for (qsizetype i = 1; i < m_uriItems.size(); ++i)
            types.append({ m_uriItems[i].type });
        return types;
    }

    QStringList types() override { return m_ownTypes; }

    std::optional<Fetched> data(qsizetype item, const QString& type, qint64 limit) override
    {
        if (item >= 0 && item < m_uriItems.size() && type == m_uriItems[item].type)
            return Fetched { m_uriItems[item].uri, m_uriItems[item].uri.size() };
        if (item != 0)
            return std::nullopt;
        const auto entry = std::find_if(m_plan.types.begin(), m_plan.types.end(),
            [&](const TargetTable::Plan::Entry& candidate) { return candidate.type == type; });
        if (entry == m_plan.types.end())
            return std::nullopt;
        const auto cached = m_cache.constFind(type);
        if (cached != m_cache.constEnd() && (!cached->isCut() || cached->byteCount > limit))
            return *cached;
        const xcb_atom_t target = X11Atoms::intern(m_connection, entry->target.constData());
        std::optional<Fetched> fetched = convert(target, limit);
        if (fetched)
            m_cache.insert(type, *fetched);
        return fetched;
    }

    std::optional<QString> ownerApplication() override
    {
        if (m_window == XCB_WINDOW_NONE)
            return std::nullopt;
        xcb_connection_t* c = m_connection;
        qint32 pid = 0;
        const QByteArray wmPid = property(m_owner, X11Atoms::intern(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 4, 32);
        if (wmPid.size() == 4) {
            qint32 value = 0;
            std::memcpy(&value, wmPid.constData(), 4);
            // A number that names no running process is taken for no number at all.
            if (processExists(value))
                pid = value;
        }
        if (pid == 0)
            pid = clientProcess(m_owner);

        QString id;
        if (pid > 0)
            id = Workspace::desktopEntryFromEnvironment(pid);
        if (id.isEmpty()) {
            QByteArray wmClass = property(m_owner, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024, 8);
            if (wmClass.isEmpty()) {
                const QByteArray leader
                    = property(m_owner, X11Atoms::intern(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 4, 32);
                if (leader.size() == 4) {
                    xcb_window_t window = 0;
                    std::memcpy(&window, leader.constData(), 4);
                    wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 1024, 8);
                }
            }
            // WM_CLASS holds the instance and the class name, each ending in a NUL.
            const QList<QByteArray> parts = wmClass.split('\0');
            const QString windowClass = parts.size() >= 2 ? QString::fromLocal8Bit(parts.at(1)).trimmed() : QString();
            if (!windowClass.isEmpty() && !windowClass.contains(QLatin1Char('/'))) {
                id = Workspace::desktopEntryForClass(windowClass);
                if (id.isEmpty())
                    id = windowClass;
            }
        }
        if (id.isEmpty() && pid > 0)
            id = Workspace::executableName(pid);
        if (id.isEmpty())
            return std::nullopt;
        return id;
    }

private:
    void checkDeadline() const
    {
        if (Clock::now() - m_started > readTimeout)
            throw ReadTimedOut();
    }

    Clock::time_point stepDeadline() const { return std::min(Clock::now() + conversionTimeout, m_started + readTimeout); }

    /// Throws ContentsChanged when the copy's owner is no longer the one the read began with.
    void checkOwner()
    {
        if (X11Atoms::selectionOwner(m_connection, "CLIPBOARD") != m_owner)
            throw ContentsChanged();
    }

    void listTargets()
    {
        const std::optional<Fetched> list = convert(m_targets, 65536, XCB_ATOM_ATOM);
        QList<QByteArray> names;
        if (list && !list->isCut()) {
            const qsizetype count = std::min<qsizetype>(list->bytes.size() / 4, largestTargetCount);
            QList<xcb_get_atom_name_cookie_t> cookies;
            for (qsizetype i = 0; i < count; ++i) {
                xcb_atom_t atom = 0;
                std::memcpy(&atom, list->bytes.constData() + i * 4, 4);
                cookies.append(xcb_get_atom_name(m_connection, atom));
            }
            for (const auto& cookie : cookies) {
                const auto reply = X11::reply(m_connection, cookie, xcb_get_atom_name_reply);
                if (reply)
                    names.append(QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())));
            }
        }
        m_plan = TargetTable::plan(names);
        if (m_plan.hasPasswordHint) {
            // A hint that is not answered in time counts as a secret: better one copy missed than a password kept.
            bool secret = true;
            try {
                const auto hint = convert(X11Atoms::intern(m_connection, TargetTable::passwordHintTarget.constData()), 64);
                secret = hint && TargetTable::isSecretHint(hint->bytes);
            } catch (const ReadTimedOut&) {
                secret = true;
            }
            if (secret)
                m_ownTypes.append(concealedType);
        }
        if (m_plan.hasURIList) {
            const auto list = convert(X11Atoms::intern(m_connection, TargetTable::uriListTarget.constData()), largestURIList);
            if (list && !list->isCut())
                m_uriItems = TargetTable::uriListItems(list->bytes);
        }
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t bytes, uint8_t format)
    {
        const auto reply = X11::reply(m_connection,
            xcb_get_property(m_connection, 0, window, name, type, 0, (bytes + 3) / 4), xcb_get_property_reply);
        if (!reply || reply->type != type || reply->format != format)
            return {};
        return valueBytes(reply.get());
    }

    /// The process of the X client that made `window`, through the X-Resource extension; 0 when unknown.
    qint32 clientProcess(xcb_window_t window)
    {
        const auto request = X11::requestClientProcess(m_connection, window);
        if (!request)
            return 0;
        const auto reply = X11::reply(m_connection, *request, xcb_res_query_client_ids_reply);
        const std::optional<qint32> pid = X11::clientProcess(reply.get());
        return pid && processExists(*pid) ? *pid : 0;
    }

    /// Converts the selection to `target` and reads the answer, incrementally when the owner sends it so. None
    /// when the owner refuses the target or answers with the wrong type; throws ReadTimedOut or ContentsChanged.
    std::optional<Fetched> convert(xcb_atom_t target, qint64 limit, xcb_atom_t requiredType = XCB_ATOM_NONE)
    {
        if (m_window == XCB_WINDOW_NONE || target == XCB_ATOM_NONE)
            return std::nullopt;
        checkDeadline();
        xcb_connection_t* c = m_connection;
        xcb_delete_property(c, m_window, m_property);
        xcb_convert_selection(c, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(c);
        const X11::Event event = waitForEvent(c, stepDeadline(), [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            return notify->requestor == m_window && notify->selection == m_clipboard && notify->target == target;
        });
        if (!event) {
            checkOwner();
            throw ReadTimedOut();
        }
        if (reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property == XCB_ATOM_NONE) {
            checkOwner();
            return std::nullopt;
        }

        const auto head = X11::reply(
            c, xcb_get_property(c, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), xcb_get_property_reply);
        if (!head || head->type == XCB_ATOM_NONE) {
            checkOwner();
            return std::nullopt;
        }
        if (head->type == m_incr)
            return receiveIncrementally(limit);
        // Some owners type their list of targets as TARGETS rather than ATOM.
        const bool typeFits = head->type == requiredType || (requiredType == XCB_ATOM_ATOM && head->type == m_targets);
        if (requiredType != XCB_ATOM_NONE && (!typeFits || head->format != 32)) {
            xcb_delete_property(c, m_window, m_property);
            return std::nullopt;
        }
        const qint64 size = head->bytes_after;
        if (size > limit) {
            xcb_delete_property(c, m_window, m_property);
            return Fetched { {}, size };
        }
        const auto body = X11::reply(c,
            xcb_get_property(c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t((size + 3) / 4)),
            xcb_get_property_reply);
        if (!body)
            return std::nullopt;
        const QByteArray bytes = valueBytes(body.get());
        return Fetched { bytes, bytes.size() };
    }

    std::optional<Fetched> receiveIncrementally(qint64 limit)
    {
        xcb_connection_t* c = m_connection;
        // The INCR property holds a lower bound of the size; deleting it asks the owner for the first piece.
        const auto announced = X11::reply(
            c, xcb_get_property(c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), xcb_get_property_reply);
        qint64 lowerBound = 0;
        if (announced && announced->format == 32 && xcb_get_property_value_length(announced.get()) >= 4)
            lowerBound = *static_cast<const uint32_t*>(xcb_get_property_value(announced.get()));
        xcb_flush(c);
        if (lowerBound > limit)
            return Fetched { {}, lowerBound };

        QByteArray bytes;
        for (;;) {
            checkDeadline();
            const X11::Event event = waitForEvent(c, stepDeadline(), [&](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return notify->window == m_window && notify->atom == m_property
                    && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event) {
                checkOwner();
                throw ReadTimedOut();
            }
            // No more of a piece than the limit leaves room for: one the owner made huge is not taken in whole.
            const qint64 room = limit - bytes.size() + 1;
            const auto piece = X11::reply(c,
                xcb_get_property(c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                    uint32_t(std::min<qint64>((room + 3) / 4, UINT32_MAX / 4))),
                xcb_get_property_reply);
            xcb_flush(c);
            if (!piece)
                throw ContentsChanged();
            const QByteArray value = valueBytes(piece.get());
            if (value.isEmpty())
                return Fetched { bytes, bytes.size() };
            bytes.append(value);
            // Past the caller's limit the rest is not fetched: the count so far (or the announced size) is enough
            // to turn the copy down.
            if (bytes.size() > limit)
                return Fetched { bytes, std::max<qint64>(bytes.size(), lowerBound) };
        }
    }

    X11::Connection m_connection;
    Clock::time_point m_started;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
    xcb_atom_t m_clipboard = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_atom_t m_targets = XCB_ATOM_NONE;
    TargetTable::Plan m_plan;
    QList<TargetTable::URIItem> m_uriItems;
    QStringList m_ownTypes;
    QHash<QString, Fetched> m_cache;
};

} // namespace

/// Counts the changes of the CLIPBOARD owner that other programs make, from XFixes notifications on a connection
/// of our own, on a thread of its own, so the count is current whatever the GUI thread is doing.
struct SystemPasteboard::Watcher {
    X11::Connection connection;
    /// Asks who owns the clipboard right after our own writes; only the GUI thread uses it.
    X11::Connection queries;
    uint8_t firstEvent = 0;
    int wake = -1;
    std::thread thread;
    /// Held by a write while Qt takes the clipboard, so that its notification is judged once the owner is known.
    std::mutex mutex;
    std::atomic<xcb_window_t> ownWindow { XCB_WINDOW_NONE };
    std::atomic<qint64> foreignChanges { 0 };

    bool start()
    {
        if (!connection.isOpen() || connection.root() == XCB_WINDOW_NONE || !queries.isOpen())
            return false;
        xcb_connection_t* c = connection;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!extension || !extension->present)
            return false;
        const auto version
            = X11::reply(c, xcb_xfixes_query_version(c, 5, 0), xcb_xfixes_query_version_reply);
        if (!version)
            return false;
        firstEvent = extension->first_event;
        const xcb_atom_t clipboard = X11Atoms::intern(c, "CLIPBOARD");
        xcb_xfixes_select_selection_input(c, connection.root(), clipboard,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
            return false;
        thread = std::thread([this] { run(); });
        return true;
    }

    void run()
    {
        xcb_connection_t* c = connection;
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                X11::Event event(raw);
                if ((event->response_type & 0x7f) != firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
                    continue;
                const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event.get());
                std::lock_guard lock(mutex);
                // An owner of None is an emptied clipboard (its owner quit), nothing to read; our own writes
                // were counted when they were made.
                if (notify->owner != XCB_WINDOW_NONE && notify->owner != ownWindow.load())
                    ++foreignChanges;
            }
            if (xcb_connection_has_error(c))
                return;
            pollfd descriptors[2] = { { xcb_get_file_descriptor(c), POLLIN, 0 }, { wake, POLLIN, 0 } };
            ::poll(descriptors, 2, -1);
            if (descriptors[1].revents & POLLIN)
                return;
        }
    }

    ~Watcher()
    {
        if (thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
            thread.join();
        }
        if (wake >= 0)
            ::close(wake);
    }
};

SystemPasteboard::SystemPasteboard(QObject* parent)
    : QObject(parent)
    , m_watcher(std::make_unique<Watcher>())
{
    if (!m_watcher->start())
        m_watcher.reset();
}

SystemPasteboard::~SystemPasteboard() = default;

qint64 SystemPasteboard::changeCount() const
{
    return m_ownChanges.load() + (m_watcher ? m_watcher->foreignChanges.load() : 0);
}

bool SystemPasteboard::watchesChanges() const
{
    return m_watcher != nullptr;
}

bool SystemPasteboard::setOwnMimeData(QMimeData* mime)
{
    auto* clipboard = QGuiApplication::clipboard();
    std::unique_lock<std::mutex> lock;
    if (m_watcher)
        lock = std::unique_lock(m_watcher->mutex);
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    const bool owns = clipboard->ownsClipboard();
    if (m_watcher && owns) {
        const xcb_window_t owner = X11Atoms::selectionOwner(m_watcher->queries, "CLIPBOARD");
        if (owner != XCB_WINDOW_NONE)
            m_watcher->ownWindow = owner;
    }
    ++m_ownChanges;
    return owns;
}

std::unique_ptr<Contents> SystemPasteboard::openContents() const
{
    return std::make_unique<X11Contents>();
}

} // namespace Pasteboard

/*
 * Checks the clipboard between separate X11 clients, in both directions. In the writing tests a
 * helper reads what was put there, and the result is compared with the original bytes. In the
 * reading test a thread of this process owns the clipboard over a connection of its own and logs
 * each request; every round builds that owner, opens the contents, fetches each type, compares the
 * answers and the log, and destroys the owner.
 */
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

/// Another program's copy served from a thread of this process over a connection of its own: it offers `targets`
/// in the 32-bit format, answers each with two 32-bit numbers, names `windowProcess` as its window's process, and
/// keeps the targets it was asked for.
class TargetOwner {
public:
    // The window takes the clipboard and the target atoms are filled in before the thread starts,
    // as `serve` and `answerRequest` read them without a lock.
    TargetOwner(QList<QByteArray> targets, qint64 windowProcess)
        : m_targets(std::move(targets))
    {
        xcb_connection_t* c = m_connection;
        m_window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_connection.root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const uint32_t pid = uint32_t(windowProcess);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, X11Atoms::intern(c, "_NET_WM_PID"),
            XCB_ATOM_CARDINAL, 32, 1, &pid);
        for (const QByteArray& target : m_targets)
            m_atoms.append(X11Atoms::intern(c, target.constData()));
        m_targetsAtom = X11Atoms::intern(c, "TARGETS");
        xcb_set_selection_owner(c, m_window, X11Atoms::intern(c, "CLIPBOARD"), XCB_CURRENT_TIME);
        X11::sync(c);
        m_thread = std::thread([this] { serve(); });
    }
    // The thread must be joined before the members go, as it uses them, and a std::thread
    // destroyed while still joinable ends the program. An idle thread notices the flag within
    // about 50 ms, the timeout of its poll.
    ~TargetOwner()
    {
        m_stop = true;
        m_thread.join();
    }

    bool ownsClipboard() const { return X11Atoms::selectionOwner(m_connection, "CLIPBOARD") == m_window; }

    QList<QByteArray> requested() const
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }

    // The last four bytes repeat the index, so an answer given to the wrong type shows: index 2
    // gives 01 02 03 04 02 02 02 02.
    static QByteArray answer(qsizetype index) { return QByteArray::fromRawData("\x01\x02\x03\x04", 4) + QByteArray(4, char(index)); }

private:
    void serve()
    {
        xcb_connection_t* c = m_connection;
        while (!m_stop) {
            // The timeout lets the loop see `m_stop`. It also picks up requests that a wait for a
            // reply on another thread, as in `ownsClipboard`, has already moved from the socket
            // into xcb's queue, where they no longer wake the poll.
            pollfd descriptor { xcb_get_file_descriptor(c), POLLIN, 0 };
            ::poll(&descriptor, 1, 50);
            while (const X11::Event event { xcb_poll_for_event(c) }) {
                // The top bit marks events sent by another client and is masked off before the
                // comparison.
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                    answerRequest(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
            }
        }
    }

    void answerRequest(const xcb_selection_request_event_t& request)
    {
        xcb_connection_t* c = m_connection;
        xcb_atom_t property = request.property;
        // This is -1 both for the list of targets, which is handled first, and for a target that
        // is not offered.
        const qsizetype index = m_atoms.indexOf(request.target);
        if (request.target == m_targetsAtom) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                uint32_t(m_atoms.size()), m_atoms.constData());
        } else if (index >= 0) {
            const QByteArray value = answer(index);
            xcb_change_property(
                c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 32, 2, value.constData());
        } else {
            // A property of none in the notification tells the reader that the target is refused.
            property = XCB_ATOM_NONE;
        }
        {
            // Logged before the notification goes out, so a reader that has its answer finds the
            // request already in `requested`.
            std::lock_guard lock(m_mutex);
            m_requested.append(index >= 0 ? m_targets[index] : QByteArrayLiteral("TARGETS"));
        }
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        // xcb buffers requests: without the flush the reader could wait for an answer that has not
        // left this process.
        xcb_flush(c);
    }

    // Declared first and so destroyed last, after the thread that uses it has been joined.
    X11::Connection m_connection;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    QList<QByteArray> m_targets;
    QList<xcb_atom_t> m_atoms;
    xcb_atom_t m_targetsAtom = XCB_ATOM_NONE;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requested;
};

} // namespace

TEST(SystemPasteboard, TextWrittenIsReadByAnotherXClient)
{
    Pasteboard::SystemPasteboard pasteboard;
    const QString text = QStringLiteral("Vantorelle 0.1 — diagnostica àèìòù\nline two");
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeString(text));
    EXPECT_EQ(QString::fromUtf8(TestEnvironment::runClipboardProbe({ "text" })), text);
    EXPECT_EQ(pasteboard.readString(), text);
    EXPECT_GT(pasteboard.changeCount(), 0);
}

TEST(SystemPasteboard, AnItemOfSeveralRepresentationsIsReadByAnotherXClient)
{
    Pasteboard::SystemPasteboard pasteboard;
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItem(
        { { Pasteboard::pngType, png }, { Pasteboard::ownWriteMarkerType, QByteArray("com.zelvix.vantorelle") } }));
    // The exact bytes are compared, so the picture must not be encoded again on the way.
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ "read", "image/png" }), png);
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ "read", "application/x-org.nspasteboard.source" }),
        QByteArray("com.zelvix.vantorelle"));
    EXPECT_EQ(pasteboard.readData(Pasteboard::pngType), png);

    ASSERT_TRUE(pasteboard.writeItem({ { Pasteboard::fileURLType, QByteArray("file:///tmp/a%20b.mp4") },
        { Pasteboard::plainTextType, QByteArray("a b.mp4") } }));
    EXPECT_EQ(
        TestEnvironment::runClipboardProbe({ "read", "text/uri-list" }).trimmed(), QByteArray("file:///tmp/a%20b.mp4"));
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ "text" }), QByteArray("a b.mp4"));
}

// The owner of a copy chooses its list of targets and the format of every answer: the reader takes exactly what
// the owner sent, whatever the number of targets, and the process the owner's window names.
TEST(SystemPasteboard, ReadsExactlyWhatAnOwnerOffersInThe32BitFormat)
{
    const QList<QByteArray> offered { "UTF8_STRING", "text/html", "image/png", "application/x-org.nspasteboard.source",
        "text/rtf", "application/x-public.url", "application/x-public.url-name",
        "application/x-com.typeit4me.clipping", "application/x-org.nspasteboard.TransientType" };
    // Entry i is the type that target i of `offered` must be read as; each round cuts both lists
    // to the same length.
    const QStringList types { "public.utf8-plain-text", "public.html", "public.png", "org.nspasteboard.source",
        "public.rtf", "public.url", "public.url-name", "com.typeit4me.clipping", "org.nspasteboard.TransientType" };
    // Another process than this one, so the owner is named only through its window's process number.
    QProcess other;
    other.start(QStringLiteral("sleep"), { QStringLiteral("120") });
    ASSERT_TRUE(other.waitForStarted());
    Pasteboard::SystemPasteboard pasteboard;
    for (const qsizetype count : { 1, 2, 5, 9 }) {
        SCOPED_TRACE(count);
        TargetOwner owner(offered.first(count), other.processId());
        ASSERT_TRUE(owner.ownsClipboard());
        // Declared after the owner and so destroyed before it, while the thread can still answer.
        const std::unique_ptr<Pasteboard::Contents> contents = pasteboard.openContents();
        ASSERT_EQ(contents->itemTypes(), QList<QStringList> { types.first(count) });
        for (qsizetype i = 0; i < count; ++i) {
            const auto fetched = contents->data(0, types[i], 1024);
            ASSERT_TRUE(fetched);
            EXPECT_EQ(fetched->bytes, TargetOwner::answer(i)) << types[i].toStdString();
            EXPECT_EQ(fetched->byteCount, 8);
        }
        // The list of targets is asked for once and then each type once, in order; a repeated or
        // extra request fails here.
        EXPECT_EQ(owner.requested(), QList<QByteArray> { "TARGETS" } + offered.first(count));
        EXPECT_EQ(contents->ownerApplication(), QStringLiteral("sleep"));
    }
    other.kill();
    other.waitForFinished();
}

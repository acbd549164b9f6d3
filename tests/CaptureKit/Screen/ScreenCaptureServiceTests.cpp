/*
 * Checks screen and window capture against a live X server. A helper process paints a pattern that
 * can be computed from a pixel's position, so captured images are compared with a formula instead
 * of stored pictures. Most of the tests wait for the windows they need to be on screen, run the
 * service's tasks to completion with Async::waitFor, and compare pixels, frames and identifiers
 * with answers read over a separate xcb connection. The expected numbers assume a desktop of
 * 1920x1080 at scale 1. The window list and the monitor layout belong to the whole server, so a
 * test that changes them affects other clients while it runs.
 */
#include "CaptureKit/ScreenCaptureService.h"
#include "Platform/Async/Run.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/Screen/ScreenSource.h"
#include "Platform/X11/X11Atoms.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>


namespace {

// Must stay the same formula as patternPixel in the helper program, or pattern comparisons fail.
// Channels wrap at 256: pixel (10, 20) gives red 70, green 100, blue 90, while x = 40 gives red
// 280 & 255 = 24.
QRgb servicePatternPixel(int x, int y)
{
    return qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255);
}

/// The number of pixels of `image` at `origin` (a grid of samples over `size`) that differ from the pattern.
int patternMismatches(const QImage& image, QPoint origin, QSize size)
{
    // Steps of 5 and 7 keep the check quick and still spread it over the window: 240x160 gives 48
    // columns by 23 rows, 1104 samples.
    int mismatches = 0;
    for (int y = 0; y < size.height(); y += 7) {
        for (int x = 0; x < size.width(); x += 5) {
            const QPoint p = origin + QPoint(x, y);
            // A sample outside the image counts as a mismatch, and the bounds test comes first so
            // that pixel() is not asked for it. A null or too small image therefore fails instead
            // of matching by default. The mask drops alpha, which carries no part of the pattern.
            if (!image.rect().contains(p) || (image.pixel(p) & 0xffffff) != (servicePatternPixel(x, y) & 0xffffff))
                ++mismatches;
        }
    }
    return mismatches;
}

/// Whether the screen shows the pattern of a window of `size` at `client` (root pixels), as any client would read it.
bool patternOnScreen(QPoint client, QSize size)
{
    // Window 0 means the whole desktop, so the grab shows whatever lies on top at that place. A
    // pattern covered by another window at a sampled point gives false.
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, client.x(), client.y(), size.width(), size.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return patternMismatches(shown, QPoint(0, 0), size) == 0;
}

/// The colour the screen shows at `point` (root pixels).
QRgb screenPixel(QPoint point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixel(0, 0) & 0xffffff;
}

// An X client with its own connection, apart from the code under test. Its lookups turn a missing
// reply into false, 0 or (-1, -1), so they can be repeated in a wait or checked by an assertion.
class Xcb {
public:

    /// Framed by the window manager, on screen and showing its pattern: where and how the window will stay.
    bool patternSettled(quint32 window, QSize size)
    {
        // A parent other than the root means that the window manager has put its frame around the
        // window. Before that the client area can still move, and positions read from it would go
        // stale.
        const auto tree = X11::reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
        const auto attributes = X11::reply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
        // The screen grab stands last because && stops at the first false, so polling does not
        // grab pixels while the window is still unframed or unmapped.
        return tree && tree->parent != root && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && X11Clients::isManaged(c, window) && patternOnScreen(rootPosition(window), size);
    }

    QPoint rootPosition(quint32 window)
    {
        // Translates the window's own corner (0, 0) into root coordinates, which takes in the
        // offsets of any frames around it. Geometry alone would be relative to the parent.
        const auto reply
            = X11::reply(c, xcb_translate_coordinates(c, window, root, 0, 0), xcb_translate_coordinates_reply);
        return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    }
    quint32 atom(const char* name)
    {
        // The 1 asks for existing atoms only: a name nobody has interned gives 0 instead of being
        // created. The monitor test relies on this when it takes a non-zero atom as proof that the
        // monitor's name is known to the server.
        const auto reply = X11::reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), xcb_intern_atom_reply);
        return reply ? reply->atom : 0;
    }
    quint32 outputNamed(const QByteArray& name)
    {
        quint32 found = 0;
        // The "current" request returns what the server already knows and does not make it probe
        // the hardware again.
        const auto resources = X11::reply(
            c, xcb_randr_get_screen_resources_current(c, root), xcb_randr_get_screen_resources_current_reply);
        if (!resources)
            return 0;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get()); ++i) {
            const auto info = X11::reply(c, xcb_randr_get_output_info(c, outputs[i], 0), xcb_randr_get_output_info_reply);
            // RandR output names come with a length and no terminating zero, so the bytes are
            // compared through a QByteArray built with that length.
            if (info && QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                            xcb_randr_get_output_info_name_length(info.get()))
                    == name)
                found = outputs[i];
        }
        return found;
    }

    // Has to be declared before root: members are initialised in declaration order, and root is
    // read from this connection.
    X11::Connection c;
    xcb_window_t root = c.root();
};

/// The pattern window of a second process.
class PatternWindow {
public:
    /// `claimedPid`, when given, is the process id the window claims in _NET_WM_PID instead of its own.
    PatternWindow(QRect rect, const QString& title, const QString& claimedPid = {})
    {
        QStringList arguments { QString::number(rect.x()), QString::number(rect.y()), QString::number(rect.width()),
            QString::number(rect.height()), title };
        if (!claimedPid.isEmpty())
            arguments.append(claimedPid);
        process.start(QStringLiteral(SCREEN_TEST_WINDOW), arguments);
        size = rect.size();
        // The helper prints its window id only after it has painted, so a line here also means
        // that the pattern was drawn. On a timeout or a failed start id stays 0, which the tests
        // assert against before using it.
        if (process.waitForReadyRead(10000))
            id = process.readLine().trimmed().toUInt();
    }
    ~PatternWindow()
    {
        // Closing the pipe is the request to exit: the helper reads end of file on standard input
        // and returns. A helper that has not ended after three seconds is killed.
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        // Waits again after a kill, so that the process has been collected before the QProcess
        // member is destroyed.
        process.waitForFinished(3000);
    }
    QProcess process;
    quint32 id = 0;
    QSize size;
};

/// One of the app's own windows: a frameless tool window on top, like a pin, filled with one colour.
class OwnWindow : public QRasterWindow {
public:
    OwnWindow(QRect rect, QColor colour)
        : m_colour(colour)
    {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(rect);
        show();
        // Managed by the window manager (in its window list) and painted.
        const X11::Connection x;
        // The constructor drops the result of the wait, so a window that never appears is not
        // reported here; the tests assert isExposed() afterwards. The cheap checks return early
        // and leave the screen grab for last.
        TestEnvironment::waitUntil([&] {
            if (!isExposed())
                return false;
            if (!X11Clients::isManaged(x, xcb_window_t(winId())))
                return false;
            return screenPixel(geometry().center()) == (m_colour.rgb() & 0xffffff);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }

private:
    QColor m_colour;
};

// Gives the service the test process's own id, so an OwnWindow counts as one of the app's windows
// and a PatternWindow, run by another process, does not.
ScreenCaptureService makeService()
{
    return ScreenCaptureService(qint32(QCoreApplication::applicationPid()), WindowLevels::current());
}

} // namespace

TEST(ScreenCaptureService, CapturesAnotherProgramsPatternExactlyByDisplayAndByWindow)
{
    PatternWindow pattern(QRect(300, 240, 240, 160), QStringLiteral("Pattern Window"));
    ASSERT_NE(pattern.id, 0u);
    Xcb xcb;
    const QPoint client = xcb.rootPosition(pattern.id);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return xcb.patternSettled(pattern.id, pattern.size); }));
    auto service = makeService();

    // At scale 1 with the display's origin at (0, 0), root pixels and image pixels coincide, so
    // client can serve directly as the pattern's place in the image.
    const DisplayCapture display = Async::waitFor(service.captureDisplay(QPointF(client), {}));
    EXPECT_EQ(display.frame, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(display.scale, 1.0);
    EXPECT_EQ(patternMismatches(display.image, client, pattern.size), 0);

    const WindowCapture window = Async::waitFor(service.captureWindow(pattern.id, true));
    EXPECT_EQ(window.windowID, pattern.id);
    EXPECT_EQ(window.image.size(), window.frame.size().toSize());
    EXPECT_TRUE(window.frame.contains(QRectF(QPointF(client), QSizeF(pattern.size))));
    // The window image starts at the frame's corner, not at the client area, so the pattern is
    // looked for at the difference. With a frame at (295, 215) and a client area at (300, 240) it
    // would start at (5, 25).
    EXPECT_EQ(patternMismatches(window.image, client - window.frame.topLeft().toPoint(), pattern.size), 0);

    // The list of windows: the other process's window with its title, frame and process.
    const auto list = Screen::makeX11ScreenSource()->windowList();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.id == pattern.id; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->title, QStringLiteral("Pattern Window"));
    EXPECT_EQ(it->processID, qint32(pattern.process.processId()));
    // This is the second of the two strings the helper writes to WM_CLASS, the class; the first is
    // the instance name.
    EXPECT_EQ(it->ownerClass, QStringLiteral("ScreenTestWindow"));
    EXPECT_TRUE(it->nativeFrame.contains(QRect(client, pattern.size)));
    const WindowPicker picker = Async::waitFor(service.windowPicker({}));
    const auto picked = picker.window(QPointF(client + QPoint(10, 10)));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, pattern.id);
    EXPECT_EQ(picked->processID, qint32(pattern.process.processId()));
}

TEST(ScreenCaptureService, LeavesOwnWindowsOutUnlessIncluded)
{
    PatternWindow pattern(QRect(700, 300, 240, 160), QStringLiteral("Under Own Window"));
    ASSERT_NE(pattern.id, 0u);
    Xcb xcb;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return xcb.patternSettled(pattern.id, pattern.size); }));
    const QPoint client = xcb.rootPosition(pattern.id);
    // Lies wholly inside the pattern, over x 20 to 119 and y 20 to 99 of its 240x160 pixels. If it
    // is in a capture, samples there must differ from the pattern.
    OwnWindow own(QRect(client + QPoint(20, 20), QSize(100, 80)), QColor(255, 0, 255));
    ASSERT_TRUE(own.isExposed());
    const QPoint ownAt = xcb.rootPosition(quint32(own.winId()));
    auto service = makeService();
    // Whatever frame holds our window is watched: leaving it out of the picture must not take it off the screen.
    xcb_window_t topLevel = xcb_window_t(own.winId());
    // Climbs from our window through its parents to the one directly below the root, since hiding
    // a framed window would show up as an unmap of its frame. A missing reply ends the climb as
    // well.
    while (const auto tree = X11::reply(xcb.c, xcb_query_tree(xcb.c, topLevel), xcb_query_tree_reply)) {
        if (tree->parent == xcb.root || tree->parent == XCB_NONE)
            break;
        topLevel = tree->parent;
    }
    // Structure events report the unmapping of the window itself. The selection has to be in force
    // before the capture starts, or a short unmap during it would leave no trace.
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(xcb.c, topLevel, XCB_CW_EVENT_MASK, &structure);
    X11::sync(xcb.c);

    const DisplayCapture without = Async::waitFor(service.captureDisplay(QPointF(client), {}));
    EXPECT_EQ(patternMismatches(without.image, client, pattern.size), 0);
    X11::sync(xcb.c);
    int unmapped = 0;
    // Takes the queued events without blocking and ends at the first null one. The mask removes
    // the bit that marks events sent by a client, so an unmap is counted either way.
    while (X11::Event event { xcb_poll_for_event(xcb.c) })
        unmapped += (event->response_type & 0x7f) == XCB_UNMAP_NOTIFY;
    EXPECT_EQ(unmapped, 0);
    // (50, 40) is the centre of the 100x80 window, so this reads its magenta from the screen
    // itself, after a capture in which the same place showed the pattern.
    EXPECT_EQ(screenPixel(ownAt + QPoint(50, 40)), 0xff00ffu);

    CaptureOptions options;
    options.includedOwnWindows.insert(quint32(own.winId()));
    const DisplayCapture with = Async::waitFor(service.captureDisplay(QPointF(client), options));
    EXPECT_EQ(with.image.pixel(ownAt + QPoint(50, 40)) & 0xffffff, 0xff00ffu);
    EXPECT_GT(patternMismatches(with.image, client, pattern.size), 0);

    // The window is on screen again after the grab.
    EXPECT_TRUE(TestEnvironment::waitUntil([&] {
        const DisplayCapture again = Async::waitFor(service.captureDisplay(QPointF(client), options));
        return (again.image.pixel(ownAt + QPoint(50, 40)) & 0xffffff) == 0xff00ffu;
    }));

    // The picker is asked with the same options as the capture, which checks that a window left
    // out of the picture cannot be picked and that an included one can.
    auto pickable = [&](const CaptureOptions& o) {
        const WindowPicker picker = Async::waitFor(service.windowPicker(o));
        return std::any_of(picker.windows.begin(), picker.windows.end(),
            [&](const OnScreenWindow& w) { return w.id == quint32(own.winId()); });
    };
    EXPECT_FALSE(pickable({}));
    EXPECT_TRUE(pickable(options));
}

TEST(ScreenCaptureService, WindowThatIsGoneIsUnavailable)
{
    auto service = makeService();
    try {
        Async::waitFor(service.captureWindow(0x7ffffff, false));
        // FAIL() returns from the test, so it is reached only when the awaited task finishes
        // without throwing. An exception of another type is not caught here and fails the test
        // too.
        FAIL() << "no error";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error, CaptureError::windowUnavailable());
    }
}

TEST(ScreenCaptureService, TwoMonitorsOnOneScreenPointerDisplayFirst)
{
    // Each geometry is width in pixels/millimetres x height in pixels/millimetres + x + y. The
    // left monitor is tied to the output "screen" and the right one to none, which is why the left
    // is expected under its output id and the right under the atom of its name.
    const X11Clients::Monitors monitors({ { "VanLeft", "960/254x1080/286+0+0", "screen" },
        { "VanRight", "960/254x1080/286+960+0", "none" } });
    ASSERT_TRUE(monitors.ok);
    Xcb xcb;
    const quint32 leftID = xcb.outputNamed("screen");
    const quint32 rightID = xcb.atom("VanRight");
    ASSERT_NE(leftID, 0u);
    ASSERT_NE(rightID, 0u);

    auto service = makeService();
    QList<quint32> handed;
    // The point (1400, 500) lies in the right half, x 960 to 1919, so the right display must come
    // first, both in the order of the callbacks and in the finished snapshot.
    const ScreenSnapshot snapshot = Async::waitFor(service.snapshot({}, QPointF(1400, 500),
        [&](const DisplayCapture& capture) -> QCoro::Task<> {
            handed.append(capture.displayID);
            co_return;
        }));
    ASSERT_EQ(snapshot.displays.size(), 2);
    EXPECT_EQ(handed, (QList<quint32> { rightID, leftID }));
    EXPECT_EQ(snapshot.displays[0].displayID, rightID);
    EXPECT_EQ(snapshot.displays[0].frame, QRectF(960, 0, 960, 1080));
    EXPECT_EQ(snapshot.displays[0].image.size(), QSize(960, 1080));
    EXPECT_EQ(snapshot.displays[1].displayID, leftID);
    EXPECT_EQ(snapshot.displays[1].frame, QRectF(0, 0, 960, 1080));

    // This point is on neither monitor, yet a capture must still come back, here that of the left
    // one.
    const DisplayCapture left = Async::waitFor(service.captureDisplay(QPointF(-50, 2000), {}));
    EXPECT_EQ(left.displayID, leftID);

    // The adapter names Qt's screens by the same identifiers, once Qt has seen the new monitors.
    ASSERT_TRUE(TestEnvironment::waitUntil([] { return QGuiApplication::screens().size() == 2; }));
    QList<quint32> ids;
    for (QScreen* screen : QGuiApplication::screens())
        ids.append(Screen::ScreenCoordinates::displayID(screen).value_or(0));
    EXPECT_TRUE(ids.contains(leftID) && ids.contains(rightID));
    EXPECT_EQ(Screen::ScreenCoordinates::displayFrame(Screen::ScreenCoordinates::screen(rightID)),
        QRectF(960, 0, 960, 1080));
}

TEST(ScreenCoordinates, QtDesktopAndDisplayIdentifiers)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_TRUE(primary);
    EXPECT_EQ(Screen::ScreenCoordinates::mainDisplayHeight(), 1080.0);
    EXPECT_EQ(Screen::ScreenCoordinates::toGlobal(QPointF(100, 200)), QPointF(100, 200));
    // Screen space counts y upwards from the bottom of the main display, so a rectangle's new y is
    // 1080 - (y + height): 1080 - (0 + 50) = 1030. The same step applied again leads back to 0.
    EXPECT_EQ(Screen::ScreenCoordinates::toScreenSpace(QRectF(0, 0, 100, 50)), QRectF(0, 1030, 100, 50));
    EXPECT_EQ(Screen::ScreenCoordinates::fromScreenSpace(QRectF(0, 1030, 100, 50)), QRectF(0, 0, 100, 50));
    Xcb xcb;
    EXPECT_EQ(Screen::ScreenCoordinates::displayID(primary), xcb.outputNamed("screen"));
    EXPECT_EQ(Screen::ScreenCoordinates::screen(xcb.outputNamed("screen")), primary);
    // A window outside every display (an overlay panel waiting for its next showing) is on none.
    const struct {
        QRect rect;
        bool onDisplay;
    } windows[] = {
        { QRect(0, 0, 10, 10), true },
        { QRect(1910, 1070, 100, 100), true },
        { QRect(-2176, -1336, 1920, 1080), false },
        { QRect(1920, 0, 10, 10), false },
    };
    for (const auto& window : windows)
        EXPECT_EQ(Screen::ScreenCoordinates::isOnAnyDisplay(window.rect), window.onDisplay) << window.rect.x();
}

TEST(ScreenCaptureService, AnEmbeddedTrayIconNeverTakesItsHostOffTheScreen)
{
    // A panel of another client holding a window of ours, embedded as a tray icon is (with _XEMBED_INFO).
    const X11::Connection panelClient;
    const xcb_screen_t* screen = panelClient.screen();
    const xcb_window_t panel = xcb_generate_id(panelClient);
    // The values follow the order of the mask bits, back pixel before override-redirect.
    // Override-redirect keeps the window manager from framing the panel, which stays a direct
    // child of the root.
    const uint32_t panelValues[] = {screen->white_pixel, 1};
    xcb_create_window(panelClient, XCB_COPY_FROM_PARENT, panel, screen->root, 50, 900, 300, 40, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, panelValues);
    xcb_map_window(panelClient, panel);
    // The icon is created over another connection, and requests of two connections have no order
    // between them. The panel's requests are sent first because the icon needs it as its parent.
    xcb_flush(panelClient);

    Xcb ours;
    const xcb_window_t icon = xcb_generate_id(ours.c);
    xcb_create_window(ours.c, XCB_COPY_FROM_PARENT, icon, panel, 4, 4, 22, 22, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t embedInfo = X11Atoms::intern(ours.c, "_XEMBED_INFO");
    const uint32_t info[] = {0, 1};
    xcb_change_property(ours.c, XCB_PROP_MODE_REPLACE, icon, embedInfo, embedInfo, 32, 2, info);
    xcb_map_window(ours.c, icon);
    X11::sync(ours.c);

    auto source = Screen::makeX11ScreenSource();
    // The result names the windows that were taken off the screen. It must be empty: the icon's
    // top-level window is the other client's panel, and unmapping that would hide something that
    // is not ours.
    const QList<quint32> hidden = source->hide({quint32(icon)}, QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(hidden.isEmpty());
    const auto attributes
        = X11::reply(panelClient, xcb_get_window_attributes(panelClient, panel), xcb_get_window_attributes_reply);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    source->restore(hidden);
}

TEST(ScreenCaptureService, AWindowForgedWithOurProcessIdStaysInTheCapture)
{
    const QString ours = QString::number(QCoreApplication::applicationPid());
    PatternWindow forged(QRect(500, 200, 240, 160), QStringLiteral("Claims To Be Ours"), ours);
    ASSERT_NE(forged.id, 0u);
    Xcb xcb;
    const QPoint client = xcb.rootPosition(forged.id);
    // Stands well away from the forged window, which covers about x 500 to 740, so it cannot
    // disturb the pattern. It gives the last check a window that really belongs to this process.
    OwnWindow own(QRect(1200, 600, 100, 80), QColor(255, 0, 255));
    ASSERT_TRUE(own.isExposed());
    auto service = makeService();

    // Not taken off the screen for the grab: it is in the picture, and it can be picked.
    const DisplayCapture display = Async::waitFor(service.captureDisplay(QPointF(client), {}));
    EXPECT_EQ(patternMismatches(display.image, client, forged.size), 0);
    const WindowPicker picker = Async::waitFor(service.windowPicker({}));
    const auto picked = picker.window(QPointF(client + QPoint(10, 10)));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, forged.id);

    // Its process is the one the server knows; our own window is still ours.
    const auto list = Screen::makeX11ScreenSource()->windowList();
    // Returns an iterator into list, so its results may be compared only with the end of that same
    // list.
    auto find = [&](quint32 id) { return std::find_if(list.begin(), list.end(), [&](const auto& w) { return w.id == id; }); };
    ASSERT_NE(find(forged.id), list.end());
    EXPECT_EQ(find(forged.id)->processID, qint32(forged.process.processId()));
    ASSERT_NE(find(quint32(own.winId())), list.end());
    EXPECT_EQ(find(quint32(own.winId()))->processID, qint32(QCoreApplication::applicationPid()));
}

TEST(ScreenCaptureService, AFloodedWindowListIsReadOnceForEachWindowUpToABound)
{
    PatternWindow pattern(QRect(300, 500, 240, 160), QStringLiteral("Under The Flood"));
    ASSERT_NE(pattern.id, 0u);
    Xcb xcb;
    const QPoint client = xcb.rootPosition(pattern.id);
    const xcb_atom_t stacking = xcb.atom("_NET_CLIENT_LIST_STACKING");
    // The window manager's own list, put back at the end.
    auto* saved = xcb_get_property_reply(
        xcb.c, xcb_get_property(xcb.c, 0, xcb.root, stacking, XCB_ATOM_WINDOW, 0, 65536), nullptr);
    ASSERT_NE(saved, nullptr);
    // QByteArray copies the bytes, so the reply can be freed while the saved list lives on to the
    // end of the test.
    const QByteArray original(static_cast<const char*>(xcb_get_property_value(saved)), xcb_get_property_value_length(saved));
    std::free(saved);
    auto setList = [&](const QList<quint32>& windows) {
        xcb_change_property(xcb.c, XCB_PROP_MODE_REPLACE, xcb.root, stacking, XCB_ATOM_WINDOW, 32, uint32_t(windows.size()),
            windows.constData());
        // Waiting for the reply to a harmless request makes sure the server has handled the
        // property change before the code under test reads the list over another connection.
        std::free(xcb_get_input_focus_reply(xcb.c, xcb_get_input_focus(xcb.c), nullptr));
    };

    struct Case {
        const char* name;
        QList<quint32> list; // bottom to top, as the property holds it
        bool cut;
    };
    // Duplicates must collapse before the bound is applied: 65536 copies of one id count as one
    // window, so nothing is cut and no message is logged.
    QList<quint32> repeated(65536, pattern.id);
    QList<quint32> bogus;
    for (quint32 i = 0; i < 65535; ++i)
        bogus.append(0x7e000000u + i);
    // The list runs from bottom to top, so the last entry is the frontmost window. Looking at the
    // front 512 takes this one and 511 of the made-up ids; a cut from the other end would lose the
    // pattern.
    bogus.append(pattern.id);
    // The loop uses EXPECT and not ASSERT, because a failed ASSERT would return from the test
    // before the window manager's list is put back.
    for (const Case& c : { Case { "one window repeated", repeated, false }, Case { "ids that do not exist", bogus, true } }) {
        SCOPED_TRACE(c.name);
        setList(c.list);
        SystemLog::ScopedCapture log;
        const auto content = Screen::makeX11ScreenSource()->shareableContent(true);
        EXPECT_EQ(std::count_if(content.windows.begin(), content.windows.end(),
                      [&](const auto& w) { return w.id == pattern.id; }),
            1);
        EXPECT_LE(content.windows.size(), 512);
        EXPECT_EQ(log.sink().messages("capture").filter("only the front 512 are looked at").size(), c.cut ? 1 : 0);
        const DisplayCapture display = Async::waitFor(makeService().captureDisplay(QPointF(client), {}));
        EXPECT_EQ(patternMismatches(display.image, client, pattern.size), 0);
    }
    // The count is in 32-bit items while original holds bytes, hence the division by 4.
    xcb_change_property(xcb.c, XCB_PROP_MODE_REPLACE, xcb.root, stacking, XCB_ATOM_WINDOW, 32,
        uint32_t(original.size() / 4), original.constData());
    xcb_flush(xcb.c);
}

// The X11 screen stream in the test session: when frames come, what they show, and when the stream stops.
#include "Platform/Media/HostClock.h"
#include "Platform/Screen/ScreenSource.h"
#include "Platform/Screen/ScreenStream.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <functional>
#include <mutex>

#include <unistd.h>

using namespace Screen;

namespace {

bool waitUntil(const std::function<bool()>& condition, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        TestEnvironment::processEvents(10);
    }
    return true;
}

/// Keeps a copy of every frame (so the stream's memory goes straight back to it).
class Collector final : public ScreenStreamOutput {
public:
    struct Frame {
        QByteArray pixels;
        int width = 0;
        int height = 0;
        Media::MediaTime time;
        quint32 at(int x, int y) const
        {
            return reinterpret_cast<const quint32*>(pixels.constData())[y * width + x] & 0xffffff;
        }
    };

    void streamDidOutputScreen(const ScreenSample& sample) override
    {
        Frame frame;
        for (int y = 0; y < sample.frame.height; ++y)
            frame.pixels.append(sample.frame.data.constData() + y * sample.frame.bytesPerRow, sample.frame.width * 4);
        frame.width = sample.frame.width;
        frame.height = sample.frame.height;
        frame.time = sample.presentationTime;
        std::lock_guard lock(m_mutex);
        m_frames.append(frame);
    }
    void streamDidStop(const ScreenError& error) override
    {
        std::lock_guard lock(m_mutex);
        m_stops.append(error);
    }
    QList<Frame> frames() const
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    QList<ScreenError> stops() const
    {
        std::lock_guard lock(m_mutex);
        return m_stops;
    }

private:
    mutable std::mutex m_mutex;
    QList<Frame> m_frames;
    QList<ScreenError> m_stops;
};

/// The pattern window of a second process (the capture tests' helper).
class PatternWindow {
public:
    PatternWindow(QRect rect, const QString& title)
    {
        process.start(QStringLiteral(SCREEN_TEST_WINDOW),
            { QString::number(rect.x()), QString::number(rect.y()), QString::number(rect.width()),
                QString::number(rect.height()), title });
        if (process.waitForReadyRead(10000))
            id = process.readLine().trimmed().toUInt();
    }
    ~PatternWindow()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    static quint32 pixel(int x, int y) { return quint32(((x * 7) & 255) << 16 | ((y * 5) & 255) << 8 | (((x + y) * 3) & 255)); }
    /// Paints `rect` (window pixels) in `rgb`; true once the server has drawn it.
    bool fill(QRect rect, quint32 rgb)
    {
        process.write(QStringLiteral("fill %1 %2 %3 %4 %5\n")
                          .arg(rect.x())
                          .arg(rect.y())
                          .arg(rect.width())
                          .arg(rect.height())
                          .arg(rgb, 6, 16, QLatin1Char('0'))
                          .toLatin1());
        while (!process.canReadLine())
            if (!process.waitForReadyRead(20000))
                return false;
        return process.readLine().trimmed() == "filled";
    }

    QProcess process;
    quint32 id = 0;
};

/// A window of this process in one colour, on top and without a frame, like a preview card.
class OwnWindow : public QRasterWindow {
public:
    OwnWindow(QRect rect, QColor colour)
        : m_colour(colour)
    {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(rect);
        show();
        waitUntil([this] { return isExposed(); });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_colour); }

private:
    QColor m_colour;
};

/// A window of this process, above the others and out of the window manager's hands, that draws exactly what it
/// is told, one request at a time.
class DrawnWindow {
public:
    explicit DrawnWindow(QRect rect)
        : m_c(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t values[] = { 0x000000, 1 };
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(rect.x()), int16_t(rect.y()),
            uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, m_window, 0, nullptr);
        xcb_map_window(m_c, m_window);
        sync();
    }
    ~DrawnWindow() { xcb_disconnect(m_c); }

    /// Fills `rect` (window pixels) and returns once the server has drawn it.
    void fill(QRect rect, quint32 rgb)
    {
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r { int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()) };
        xcb_poly_fill_rectangle(m_c, m_window, m_gc, 1, &r);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
};

/// Where a window's top-left pixel is on the root (the window manager's frame puts it off its requested place).
QPoint originOf(quint32 window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    const QPoint origin = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
    std::free(reply);
    xcb_disconnect(c);
    return origin;
}

/// Whether, over `area`, no shown window but `above`'s is stacked over `window`'s, and `above`'s is: then the
/// screen shows `window` there wherever `above` does not cover it.
bool onlyStackedOver(quint32 window, quint32 above, const QRect& area)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto topLevel = [&](xcb_window_t w) {
        for (int depth = 0; depth < 32; ++depth) {
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
            std::free(tree);
            if (parent == root || parent == XCB_NONE)
                return w;
            w = parent;
        }
        return w;
    };
    const xcb_window_t bottom = topLevel(window);
    const xcb_window_t top = topLevel(above);
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    bool fine = tree != nullptr;
    bool seenBottom = false;
    bool seenTop = false;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; fine && i < (tree ? xcb_query_tree_children_length(tree) : 0); ++i) {
        const xcb_window_t child = children[i];
        if (child == bottom) {
            seenBottom = true;
        } else if (child == top) {
            seenTop = seenBottom;
        } else if (seenBottom) {
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr);
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr);
            fine = !attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
                || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY
                || !QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                    geometry->height + 2 * geometry->border_width)
                        .intersects(area);
            std::free(attributes);
            std::free(geometry);
        }
    }
    std::free(tree);
    xcb_disconnect(c);
    return fine && seenTop;
}

Monitor firstDisplay()
{
    return makeX11ScreenSource()->shareableContent(false).displays.first();
}

StreamConfiguration configuration(QRectF area, bool cursor = false)
{
    StreamConfiguration c;
    c.size = area.size().toSize();
    c.sourceRect = area;
    c.scale = 1;
    c.minimumFrameInterval = Media::MediaTime(1, 30);
    c.showsCursor = cursor;
    c.showMouseClicks = cursor;
    return c;
}

bool showsPattern(const Collector::Frame& frame, QPoint windowOrigin, QPoint areaOrigin, QRect inFrame)
{
    for (int y = inFrame.top(); y <= inFrame.bottom(); y += 7)
        for (int x = inFrame.left(); x <= inFrame.right(); x += 7) {
            const QPoint window = QPoint(x, y) + areaOrigin - windowOrigin;
            if (frame.at(x, y) != PatternWindow::pixel(window.x(), window.y()))
                return false;
        }
    return true;
}

} // namespace

TEST(ScreenStream, FramesComeOnTheBeatOnlyWhenTheAreaChanges)
{
    const Monitor display = firstDisplay();
    Collector collector;
    const QRectF area(600, 600, 320, 240);
    auto stream = makeX11ScreenStream(ContentFilter { display.displayID, {}, {} }, configuration(area), &collector);
    stream->startCapture();
    ASSERT_TRUE(waitUntil([&] { return collector.frames().size() == 1; }));
    {
        // Another program's window away from the area changes nothing there: no frame. One inside brings one.
        PatternWindow away(QRect(10, 40, 200, 150), "away");
        ASSERT_NE(away.id, 0u);
        PatternWindow inside(QRect(650, 650, 200, 150), "inside");
        ASSERT_NE(inside.id, 0u);
        const QPoint origin = originOf(inside.id);
        ASSERT_TRUE(waitUntil([&] {
            const auto frames = collector.frames();
            return showsPattern(frames.last(), origin, QPoint(600, 600), QRect(origin - QPoint(600, 600), QSize(150, 100)));
        })) << collector.frames().size() << " frames";
        // Stopped while the window is still there: once it goes, the area looks as at first again, and a slow
        // machine would still see that frame come before the stop.
        stream->stopCapture();
    }
    const auto frames = collector.frames();
    const auto count = frames.size();
    TestEnvironment::processEvents(100);
    EXPECT_EQ(collector.frames().size(), count);

    EXPECT_EQ(frames.first().width, 320);
    EXPECT_EQ(frames.first().height, 240);
    int unchanged = 0;
    for (const auto& frame : frames)
        unchanged += frame.pixels == frames.first().pixels;
    EXPECT_EQ(unchanged, 1);
    for (const auto& frame : frames) {
        // On the beat: whole frame intervals after the first.
        const Media::MediaTime offset = frame.time - frames.first().time;
        const double intervals = offset.seconds() * 30;
        EXPECT_NEAR(intervals, std::round(intervals), 1e-6);
    }
}

TEST(ScreenStream, MemoryPreparedAheadTakesTheNextStreamsFrames)
{
    // Prepared as the user begins to choose (for the largest display), the segment is the first of the next
    // stream, here of an area smaller than the display: its frames show the screen as any other's do, the first
    // and the ones after a change.
    const Monitor display = firstDisplay();
    PatternWindow window(QRect(300, 200, 400, 300), "prepared");
    ASSERT_NE(window.id, 0u);
    const QPoint origin = originOf(window.id);
    prepareStreamMemory();
    Collector collector;
    const QPoint areaOrigin = origin + QPoint(20, 20);
    auto stream = makeX11ScreenStream(ContentFilter { display.displayID, {}, {} },
        configuration(QRectF(areaOrigin, QSizeF(320, 240))), &collector);
    stream->startCapture();
    ASSERT_TRUE(waitUntil([&] { return !collector.frames().isEmpty(); }));
    EXPECT_TRUE(showsPattern(collector.frames().first(), origin, areaOrigin, QRect(0, 0, 320, 240)));
    ASSERT_TRUE(window.fill(QRect(100, 100, 60, 60), 0xff0000));
    EXPECT_TRUE(waitUntil([&] { return collector.frames().last().at(110, 110) == 0xff0000; }));
    stream->stopCapture();
}

TEST(ScreenStream, AFrameWaitsUntilTheAreaRests)
{
    // A repaint in two steps, the second well after the first: with a long rest asked for, no frame shows the first
    // step alone, and the frame of the whole comes a rest after the second.
    const Monitor display = firstDisplay();
    const QRect rect(700, 120, 200, 160);
    DrawnWindow window(rect);
    window.fill(QRect(0, 0, 200, 160), 0x0000ff);
    Collector collector;
    StreamConfiguration settings = configuration(rect);
    settings.quietPeriod = Media::MediaTime(2, 1);
    settings.longestQuietWait = Media::MediaTime(20, 1);
    auto stream = makeX11ScreenStream(ContentFilter { display.displayID, {}, {} }, settings, &collector);
    stream->startCapture();
    const auto showsBlue = [&] {
        const auto frames = collector.frames();
        return !frames.isEmpty() && frames.last().at(100, 10) == 0x0000ff && frames.last().at(100, 150) == 0x0000ff;
    };
    ASSERT_TRUE(waitUntil(showsBlue));
    const auto before = collector.frames().size();

    window.fill(QRect(0, 0, 200, 80), 0xff0000);
    const Media::MediaTime firstStep = Media::hostTimeNow();
    // The pause between the steps spans several beats of the stream.
    waitUntil([&] { return Media::hostTimeNow() - firstStep >= Media::MediaTime(1, 5); });
    // Read before the step: the stream may see it before this thread runs again.
    const Media::MediaTime secondStep = Media::hostTimeNow();
    window.fill(QRect(0, 80, 200, 80), 0xff0000);
    ASSERT_TRUE(waitUntil([&] { return collector.frames().last().at(100, 150) == 0xff0000; }));
    stream->stopCapture();

    const auto frames = collector.frames().mid(before);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first().at(100, 10), 0xff0000u);
    // On its slot's beat, which began at most one interval before the grab.
    EXPECT_GE(frames.first().time, secondStep + Media::MediaTime(2, 1) - Media::MediaTime(1, 30));
}

TEST(ScreenStream, AnAreaThatNeverRestsStillGetsFrames)
{
    const Monitor display = firstDisplay();
    const QRect rect(700, 320, 120, 90);
    DrawnWindow window(rect);
    Collector collector;
    StreamConfiguration settings = configuration(rect);
    settings.quietPeriod = Media::MediaTime(5, 1);
    settings.longestQuietWait = Media::MediaTime(1, 5);
    auto stream = makeX11ScreenStream(ContentFilter { display.displayID, {}, {} }, settings, &collector);
    stream->startCapture();
    ASSERT_TRUE(waitUntil([&] { return !collector.frames().isEmpty(); }));
    // A change every few milliseconds: the area never rests for its five seconds.
    quint32 shade = 0;
    const bool framesCame = waitUntil([&] {
        shade = (shade + 1) & 0xff;
        window.fill(QRect(0, 0, 120, 90), shade);
        return collector.frames().size() >= 4;
    });
    stream->stopCapture();
    EXPECT_TRUE(framesCame) << collector.frames().size() << " frames";
}

TEST(ScreenStream, OurWindowsAreLeftOutByShowingWhatLiesBelowThem)
{
    const Monitor display = firstDisplay();
    PatternWindow other(QRect(300, 300, 400, 300), "below");
    ASSERT_NE(other.id, 0u);
    OwnWindow card(QRect(400, 380, 160, 120), Qt::blue);
    const qint32 self = qint32(QCoreApplication::applicationPid());
    const QRectF area(300, 300, 400, 300);
    const QRect under(110, 90, 140, 100); // inside the card, in the area's pixels
    // The first frame is judged once the window below stays where the window manager frames it and only the card
    // lies over it: on a slow machine the frame of the window before may still be on its way.
    ASSERT_TRUE(waitUntil([&] { return onlyStackedOver(other.id, quint32(card.winId()), area.toRect()); }))
        << "another window lies over the window below";

    const QPoint origin = originOf(other.id);
    Collector collector;
    auto stream = makeX11ScreenStream(ContentFilter { display.displayID, { self }, {} }, configuration(area), &collector);
    stream->startCapture();
    ASSERT_TRUE(waitUntil([&] { return !collector.frames().isEmpty(); }));
    // Already the first: neither the card itself nor what the card covered when the window below got its picture.
    EXPECT_TRUE(showsPattern(collector.frames().first(), origin, QPoint(300, 300), under))
        << "the first frame shows the card";
    ASSERT_TRUE(waitUntil([&] { return showsPattern(collector.frames().last(), origin, QPoint(300, 300), under); }))
        << "the card is not replaced by the window below it";

    // Kept on purpose (as a pin is): it shows.
    std::optional<ScreenError> answer = ScreenError("none", 1);
    stream->updateContentFilter(ContentFilter { display.displayID, { self }, { quint32(card.winId()) } },
        [&answer](std::optional<ScreenError> error) { answer = error; });
    ASSERT_TRUE(waitUntil([&] {
        const auto frames = collector.frames();
        return frames.last().at(under.center().x(), under.center().y()) == 0x0000ff;
    }));
    EXPECT_FALSE(answer);
    stream->stopCapture();
}

TEST(ScreenStream, DrawingUnderOurWindowsMakesAFrame)
{
    // Without a compositing manager, drawing in the part of a window that ours cover never reaches the screen.
    const Monitor display = firstDisplay();
    const QRect area(1000, 500, 400, 300);
    // Another program's: a window of this process would be left out as well.
    PatternWindow below(area, "below");
    ASSERT_NE(below.id, 0u);
    Collector collector;
    auto stream = makeX11ScreenStream(ContentFilter { display.displayID, { qint32(QCoreApplication::applicationPid()) }, {} },
        configuration(area), &collector);
    stream->startCapture();
    OwnWindow card(QRect(1100, 580, 160, 120), Qt::blue);
    // Windows of earlier programs may take a moment to go; what the frames show is judged once only the card lies
    // over the window below.
    ASSERT_TRUE(waitUntil([&] { return onlyStackedOver(below.id, quint32(card.winId()), area); }))
        << "another window lies over the window below";
    const QPoint origin = originOf(below.id);
    const QPoint under(150, 130); // inside the card, in the area's pixels
    const QRect spot(under - QPoint(10, 10), QSize(20, 20));
    ASSERT_TRUE(waitUntil([&] {
        const auto frames = collector.frames();
        return !frames.isEmpty() && showsPattern(frames.last(), origin, area.topLeft(), spot);
    })) << "the card is not left out";

    // Each drawing, once the one before has been seen.
    for (const quint32 colour : { 0xc08020u, 0x20c080u, 0x8020c0u }) {
        ASSERT_TRUE(below.fill(spot.translated(area.topLeft() - origin), colour));
        ASSERT_TRUE(waitUntil([&] { return collector.frames().last().at(under.x(), under.y()) == colour; }))
            << "no frame shows what was drawn under the card";
    }
    // Beside the card, the window below as it was.
    EXPECT_TRUE(showsPattern(collector.frames().last(), origin, area.topLeft(), QRect(origin - area.topLeft(), QSize(60, 40))));
    stream->stopCapture();
}

/// Keeps every frame as the stream lent it out, memory and all, until told to let go.
class Holder final : public ScreenStreamOutput {
public:
    void streamDidOutputScreen(const ScreenSample& sample) override
    {
        std::lock_guard lock(m_mutex);
        m_samples.append(sample);
    }
    void streamDidStop(const ScreenError&) override { }
    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples.size();
    }
    /// The colour at the middle of frame `index`, read from the memory the stream lent.
    quint32 middle(qsizetype index) const
    {
        std::lock_guard lock(m_mutex);
        const ScreenFrame& frame = m_samples.at(index).frame;
        const auto* row = frame.data.constData() + frame.height / 2 * frame.bytesPerRow;
        return reinterpret_cast<const quint32*>(row)[frame.width / 2] & 0xffffff;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
    }

private:
    mutable std::mutex m_mutex;
    QList<ScreenSample> m_samples;
};

TEST(ScreenStream, FramesHeldDownstreamKeepTheirPicturesAndAChangeWaitsUntilOneIsLetGo)
{
    // The first frame's memory is made before the stream starts, the others while it runs: each held frame must
    // keep its own picture however many come after it.
    const Monitor display = firstDisplay();
    const QRect area(300, 500, 256, 128);
    DrawnWindow window(area);
    const QList<quint32> colours { 0x204060, 0x80a0c0, 0xe01020, 0x30f050 };
    window.fill(QRect(QPoint(), area.size()), colours[0]);
    Holder holder;
    StreamConfiguration settings = configuration(area);
    settings.queueDepth = 3;
    auto stream = makeX11ScreenStream(ContentFilter { display.displayID, {}, {} }, settings, &holder);
    stream->startCapture();
    ASSERT_TRUE(waitUntil([&] { return holder.count() == 1; }));
    for (int k = 1; k < 3; ++k) {
        window.fill(QRect(QPoint(), area.size()), colours[k]);
        ASSERT_TRUE(waitUntil([&] { return holder.count() == k + 1; })) << k;
    }
    window.fill(QRect(QPoint(), area.size()), colours[3]);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(holder.middle(k), colours[k]) << k;

    // With every frame held, the last change is owed: it comes once the memory is back.
    holder.release();
    ASSERT_TRUE(waitUntil([&] { return holder.count() == 1; }));
    EXPECT_EQ(holder.middle(0), colours[3]);
    stream->stopCapture();
}

TEST(ScreenStream, StopsWhenItsDisplayIsRemoved)
{
    QProcess::execute("xrandr", { "--setmonitor", "STREAMTEST", "400/100x300/100+0+0", "none" });
    Monitor monitor;
    ASSERT_TRUE(waitUntil([&] {
        for (const Monitor& m : makeX11ScreenSource()->shareableContent(false).displays)
            if (m.name == "STREAMTEST")
                monitor = m;
        return monitor.displayID != 0;
    }));
    Collector collector;
    auto stream = makeX11ScreenStream(ContentFilter { monitor.displayID, {}, {} }, configuration({}), &collector);
    stream->startCapture();
    ASSERT_TRUE(waitUntil([&] { return !collector.frames().isEmpty(); }));
    EXPECT_EQ(collector.frames().first().width, 400);
    QProcess::execute("xrandr", { "--delmonitor", "STREAMTEST" });
    ASSERT_TRUE(waitUntil([&] { return !collector.stops().isEmpty(); }));
    stream->stopCapture();
    ASSERT_EQ(collector.stops().size(), 1);
    EXPECT_EQ(collector.stops().first().code(), ScreenError::noDisplay);

    // A display that is not there does not start.
    auto missing = makeX11ScreenStream(ContentFilter { monitor.displayID, {}, {} }, configuration({}), &collector);
    try {
        missing->startCapture();
        FAIL() << "started";
    } catch (const ScreenError& error) {
        EXPECT_EQ(error.code(), ScreenError::noDisplay);
    }
}

TEST(ScreenSource, GrabsAreOpaqueThoughTheServerLeavesTheUnusedByteOfItsPixelsAtZero)
{
    // A window the server paints itself, as it paints a desktop's background; of an odd size, so that the pixels
    // are not a whole number of the groups they are made opaque in.
    const QRect area(100, 100, 403, 301);
    DrawnWindow paper(area);
    paper.fill(QRect(QPoint(), area.size()), 0xC81EA0);
    const QRgb magenta = qRgb(0xC8, 0x1E, 0xA0);

    const QImage shot = makeX11ScreenSource()->grab(area);
    ASSERT_EQ(shot.format(), QImage::Format_RGB32);
    int stray = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            stray += line[x] != magenta;
    }
    EXPECT_EQ(stray, 0) << "pixels other than opaque magenta";
    // Drawn zoomed out and smoothly, Qt reads the byte as alpha: a grab left at 0 showed nothing over the grey.
    QImage canvas(200, 150, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::gray);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 200, 150), shot);
    }
    EXPECT_EQ(canvas.pixel(100, 75), magenta);
}

namespace {

/// Kilobytes of this process's System V shared memory of `bytes` (page-rounded) resident in its own page tables.
qint64 residentSharedSegmentKilobytes(size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t rounded = (bytes + page - 1) / page * page;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool inSegment = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            const QList<QByteArray> range = fields[0].split('-');
            const size_t size = range.size() == 2 ? size_t(range[1].toULongLong(nullptr, 16) - range[0].toULongLong(nullptr, 16)) : 0;
            inSegment = line.contains("/SYSV") && size == rounded;
        } else if (inSegment && fields.size() >= 2 && fields[0] == "Rss:") {
            total += fields[1].toLongLong();
        }
    }
    return total;
}

} // namespace

TEST(ScreenSource, APreparedGrabHasItsSegmentReadAlreadyAndTheGrabFillsThatSameOne)
{
    const QRect area(120, 80, 640, 400);
    DrawnWindow paper(area);
    paper.fill(QRect(QPoint(), area.size()), 0x1EA0C8);
    const size_t bytes = size_t(area.width()) * 4 * size_t(area.height());
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const qint64 wholeSegment = qint64((bytes + page - 1) / page * page / 1024);

    auto source = makeX11ScreenSource();
    source->prepareGrab(area);
    EXPECT_EQ(residentSharedSegmentKilobytes(bytes), wholeSegment) << "the first grab would fault its pages in";

    const QImage shot = source->grab(area);
    ASSERT_EQ(shot.size(), area.size());
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0x1E, 0xA0, 0xC8));
    EXPECT_EQ(shot.pixel(area.width() - 1, area.height() - 1), qRgb(0x1E, 0xA0, 0xC8));
    EXPECT_EQ(residentSharedSegmentKilobytes(bytes), wholeSegment) << "the grab made a segment of its own";
}

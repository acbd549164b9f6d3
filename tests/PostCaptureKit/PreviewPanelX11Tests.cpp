#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewPanel.h"
#include "PostCaptureKit/PreviewStack.h"
#include "PostCaptureKit/SystemPreviewScreens.h"
#include "Platform/X11/X11Connection.h"
#include "support/TestEnvironment.h"
#include "support/X11Desktop.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;

namespace {

using TestEnvironment::waitUntil;

/// Another X client's window, shown and given the focus.
class FocusedWindow {
public:
    explicit FocusedWindow(X11Desktop::Desktop& other)
        : id(xcb_generate_id(other.c))
        , m_other(other)
    {
        const uint32_t values[] = { 0x00808080 };
        xcb_create_window(other.c, XCB_COPY_FROM_PARENT, id, other.root, 100, 100, 400, 300, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(other.c, id);
        xcb_flush(other.c);
        // Focus goes only to a window on screen, and the window manager takes a moment to put it there.
        waitUntil([&] { return other.isViewable(id); });
        xcb_set_input_focus(other.c, uint8_t(XCB_INPUT_FOCUS_POINTER_ROOT), id, XCB_CURRENT_TIME);
        xcb_flush(other.c);
        waitUntil([&] { return other.focus() == id; });
    }
    ~FocusedWindow()
    {
        xcb_destroy_window(m_other.c, id);
        xcb_flush(m_other.c);
    }
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    const xcb_window_t id;

private:
    X11Desktop::Desktop& m_other;
};

/// A window of a test program that accepts dropped files.
class DropTarget final : public QWidget {
public:
    DropTarget()
    {
        setAcceptDrops(true);
        setGeometry(200, 200, 400, 300);
        setWindowTitle("drop target");
    }
    QList<QUrl> dropped;
    bool entered = false;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        entered = true;
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        dropped = event->mimeData()->urls();
        event->acceptProposedAction();
    }
};

/// Where the newest card comes to rest on the display of `point`.
QRect cardPlace(QPoint point)
{
    const QRect available = QGuiApplication::screenAt(point)->availableGeometry();
    return QRect(available.x() + available.width() - 16 - 240, available.y() + available.height() - 16 - 155, 240,
        155);
}

PreviewContent capture(std::optional<quint32> display)
{
    PreviewContent content;
    content.image = QImage(960, 620, QImage::Format_RGB32);
    content.image.fill(QColor(30, 120, 200));
    content.scale = 2;
    content.displayID = display;
    return content;
}

class PreviewPanelX11 : public ::testing::Test {
protected:
    PreviewPanelX11()
        : panels(screens)
    {
        actions.closed = [this](PreviewContent) { ++closed; };
        stack = std::make_unique<PreviewStack>(PreviewStrings::localized(), actions, PreviewLayout(), screens, panels,
            Async::ContinuousClock::shared());
    }

    QWidget* newestPanel() { return dynamic_cast<PreviewPanel*>(stack->items().front()->panel.get()); }

    SystemPreviewScreens screens;
    PreviewPanelMaker panels;
    PreviewActions actions;
    std::unique_ptr<PreviewStack> stack;
    int closed = 0;
};

} // namespace

TEST_F(PreviewPanelX11, CardAppearsInThePointersCornerKeepsTheFocusAwayAndClosesByItself)
{
    X11Desktop::Desktop other;
    ASSERT_TRUE(other.c.isOpen());
    const FocusedWindow window(other);
    const xcb_window_t focused = window.id;
    ASSERT_EQ(other.focus(), focused);
    other.moveTo(QPoint(960, 540));
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(960, 540); }));

    const std::optional<quint32> display = screens.pointerDisplayID();
    stack->show(capture(display), 1500ms);
    ASSERT_EQ(stack->items().size(), 1u);
    QWidget* panel = newestPanel();
    ASSERT_TRUE(panel);

    ASSERT_TRUE(QGuiApplication::screenAt(QPoint(960, 540)));
    const QRect expected = cardPlace(QPoint(960, 540));
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible() && panel->geometry() == expected; }))
        << panel->geometry().x() << "," << panel->geometry().y() << " expected " << expected.x() << ","
        << expected.y();
    const QRect onServer = panel->frameGeometry();
    EXPECT_EQ(onServer.topLeft(), expected.topLeft());

    TestEnvironment::processEvents(200);
    EXPECT_EQ(other.focus(), focused); // the card took no focus
    EXPECT_FALSE(panel->isActiveWindow());

    EXPECT_TRUE(waitUntil([&] { return stack->items().empty(); }, 8000));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(other.focus(), focused);
}

TEST_F(PreviewPanelX11, DraggingTheCardOntoAnotherWindowDropsItsFile)
{
    const QString path = TestEnvironment::root() + "/Vantorelle 2024-05-01 10.00.00.png";
    ASSERT_TRUE(capture(std::nullopt).image.save(path));
    PreviewContent content = capture(screens.pointerDisplayID());
    content.temporaryFileURL = QUrl::fromLocalFile(path);

    DropTarget target;
    target.show();
    ASSERT_TRUE(waitUntil([&] { return target.windowHandle() && target.windowHandle()->isExposed(); }));

    X11Desktop::Desktop other;
    ASSERT_TRUE(other.c.isOpen());
    stack->show(content, std::nullopt);
    QWidget* panel = newestPanel();
    // The slide ends in the corner.
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->geometry() == cardPlace(QCursor::pos()); }));
    // Below the hover menu's buttons, clear of the corner icons: the image itself.
    const QPoint start = panel->geometry().topLeft() + QPoint(30, 130);
    const QPoint end = target.geometry().center();

    other.moveTo(start);
    ASSERT_TRUE(waitUntil([&] { return QCursor::pos() == start; }));
    other.press();
    // The drag runs its own event loop once it starts, so the rest of the gesture is driven from a timer, each step
    // on what has happened so far: the pointer walks to the target, nudges there until the target has seen the drag
    // come in, and only then lets go.
    const int steps = 12;
    int step = 0;
    QTimer gesture;
    QObject::connect(&gesture, &QTimer::timeout, [&] {
        if (step < steps) {
            ++step;
            const QPoint at = start + (end - start) * step / steps;
            other.send(XCB_MOTION_NOTIFY, 0, int16_t(at.x()), int16_t(at.y()));
        } else if (!target.entered) {
            other.send(XCB_MOTION_NOTIFY, 0, int16_t(end.x() + (step++ % 2)), int16_t(end.y()));
        } else {
            other.send(XCB_BUTTON_RELEASE, 1);
            gesture.stop();
        }
    });
    gesture.start(40);

    EXPECT_TRUE(waitUntil([&] { return !target.dropped.isEmpty(); }, 8000));
    ASSERT_EQ(target.dropped.size(), 1);
    EXPECT_EQ(target.dropped.front(), QUrl::fromLocalFile(path));
    // A drop closes the card.
    EXPECT_TRUE(waitUntil([&] { return stack->items().empty(); }));
    EXPECT_EQ(closed, 1);
}

// Runs in a child process of its own (see PreviewNoticeScreenReader): Qt's accessibility bridge is on only when the
// process starts with it asked for.
TEST_F(PreviewPanelX11, ScreenReaderChildHearsANotice)
{
    if (qEnvironmentVariableIsEmpty("VANTORELLE_SCREEN_READER_CHILD"))
        GTEST_SKIP() << "runs as the child of PreviewNoticeScreenReader.ANoticeIsHeard";
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/support/accessible.py"),
            QString::number(QCoreApplication::applicationPid()), QStringLiteral("hear"),
            QStringLiteral("Recognizing text") });
    QString said;
    ASSERT_TRUE(waitUntil([&] {
        said += QString::fromUtf8(reader.readAll());
        return said.contains("listening") || reader.state() == QProcess::NotRunning;
    }, 30000));
    // The reader's listening reaches the bridge a moment after it says so: the working notice is shown (and so
    // announced) again now and then until one is heard, the event loop answering the reader's questions between.
    const PreviewNotice working { QString::fromUtf8("Recognizing text…"), std::nullopt, std::nullopt, true };
    QElapsedTimer sinceShown;
    ASSERT_TRUE(waitUntil([&] {
        if (!sinceShown.isValid() || sinceShown.elapsed() > 2000) {
            stack->showNotice(working, screens.pointerDisplayID(), std::nullopt, {});
            sinceShown.start();
        }
        return reader.state() == QProcess::NotRunning;
    }, 60000));
    said += QString::fromUtf8(reader.readAll());
    EXPECT_EQ(reader.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8("heard Recognizing text…"))) << said.toStdString();
    stack->hideNotice();
}

TEST(PreviewNoticeScreenReader, ANoticeIsHeard)
{
    if (!QFile::exists("/usr/libexec/at-spi-bus-launcher") || !QFile::exists("/usr/bin/python3"))
        GTEST_SKIP() << "needs at-spi2-core and python3-pyatspi (scripts/install-deps.sh)";
    QString output;
    EXPECT_TRUE(TestEnvironment::runScreenReaderChild("PreviewPanelX11.ScreenReaderChildHearsANotice", 1, &output))
        << output.toStdString();
}

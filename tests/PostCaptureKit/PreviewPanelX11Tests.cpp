#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewPanel.h"
#include "PostCaptureKit/PreviewStack.h"
#include "PostCaptureKit/SystemPreviewScreens.h"
#include "support/TestEnvironment.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;

namespace {

/// Another X client: owns the window that has the focus, and moves and clicks the pointer through XTest.
class OtherClient {
public:
    OtherClient()
    {
        m_c = xcb_connect(nullptr, nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~OtherClient()
    {
        if (m_window)
            xcb_destroy_window(m_c, m_window);
        xcb_disconnect(m_c);
    }
    bool ok() const { return m_c && !xcb_connection_has_error(m_c); }

    xcb_window_t openFocusedWindow()
    {
        m_window = xcb_generate_id(m_c);
        const uint32_t values[] = { 0x00808080 };
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, m_root, 100, 100, 400, 300, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(m_c, m_window);
        xcb_flush(m_c);
        TestEnvironment::processEvents(300);
        xcb_set_input_focus(m_c, uint8_t(XCB_INPUT_FOCUS_POINTER_ROOT), m_window, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        TestEnvironment::processEvents(100);
        return m_window;
    }

    xcb_window_t focus()
    {
        auto* reply = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return window;
    }

    void move(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }
    void press() { fake(XCB_BUTTON_PRESS, 1, 0, 0); }
    void release() { fake(XCB_BUTTON_RELEASE, 1, 0, 0); }

private:
    void fake(uint8_t type, uint8_t detail, int x, int y)
    {
        xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : xcb_window_t(XCB_WINDOW_NONE),
            int16_t(x), int16_t(y), 0);
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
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

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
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

bool waitUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        TestEnvironment::processEvents(20);
    }
    return true;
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
    OtherClient other;
    ASSERT_TRUE(other.ok());
    const xcb_window_t focused = other.openFocusedWindow();
    ASSERT_EQ(other.focus(), focused);
    other.move(960, 540);
    TestEnvironment::processEvents(100);

    const std::optional<quint32> display = screens.pointerDisplayID();
    stack->show(capture(display), 1500ms);
    ASSERT_EQ(stack->items().size(), 1u);
    QWidget* panel = newestPanel();
    ASSERT_TRUE(panel);

    QScreen* screen = QGuiApplication::screenAt(QPoint(960, 540));
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    const QRect expected(available.x() + available.width() - 16 - 240, available.y() + available.height() - 16 - 155,
        240, 155);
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
    ASSERT_TRUE(waitUntil([&] { return target.isVisible(); }));
    TestEnvironment::processEvents(300);

    OtherClient other;
    ASSERT_TRUE(other.ok());
    stack->show(content, std::nullopt);
    QWidget* panel = newestPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->geometry().x() < 1920 - 240; }));
    TestEnvironment::processEvents(400); // the slide ends
    // Below the hover menu's buttons, clear of the corner icons: the image itself.
    const QPoint start = panel->geometry().topLeft() + QPoint(30, 130);
    const QPoint end = target.geometry().center();

    // The drag runs its own event loop once it starts: the rest of the gesture is driven from timers.
    other.move(start.x(), start.y());
    TestEnvironment::processEvents(150);
    other.press();
    TestEnvironment::processEvents(150);
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        QTimer::singleShot(60 * i, [&, i] {
            other.move(start.x() + (end.x() - start.x()) * i / steps, start.y() + (end.y() - start.y()) * i / steps);
        });
    }
    QTimer::singleShot(60 * steps + 300, [&] { other.move(end.x() + 1, end.y()); });
    QTimer::singleShot(60 * steps + 600, [&] { other.release(); });

    EXPECT_TRUE(waitUntil([&] { return !target.dropped.isEmpty(); }, 8000));
    ASSERT_EQ(target.dropped.size(), 1);
    EXPECT_EQ(target.dropped.front(), QUrl::fromLocalFile(path));
    // A drop closes the card.
    EXPECT_TRUE(waitUntil([&] { return stack->items().empty(); }));
    EXPECT_EQ(closed, 1);
}

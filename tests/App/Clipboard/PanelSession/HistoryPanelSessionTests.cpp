// The history panel dragged by its header on the session's X server, as a user drags it: the window manager moves
// it, and the preview stays beside it. Frames are read back by a second X client.
#include "HistoryFixture.h"

#include "App/Clipboard/HistoryPanel.h"
#include "support/XTestInput.h"

#include <QWindow>

namespace {

/// Where a window of ours stands on the screen, as another client sees it.
QRect frameSeenBy(XTestInput::Input& other, const QWidget* window)
{
    const auto id = xcb_window_t(window->winId());
    const auto geometry = X11::reply(other.c, xcb_get_geometry(other.c, id), xcb_get_geometry_reply);
    const auto origin = X11::reply(
        other.c, xcb_translate_coordinates(other.c, id, other.root, 0, 0), xcb_translate_coordinates_reply);
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

} // namespace

using HistoryPanelSession = HistoryFixture;

TEST_F(HistoryPanelSession, ThePreviewFollowsThePanelDraggedByItsHeader)
{
    copy(QStringLiteral("some text to preview"));
    open();
    HistoryPanel* panel = controller->panel();
    panel->move(200, 200);
    XTestInput::Input input;
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return frameSeenBy(input, panel).topLeft() == QPoint(200, 200); }))
        << "the panel stands at " << frameSeenBy(input, panel).x() << "," << frameSeenBy(input, panel).y();
    controller->showPreview();
    QWidget* preview = controller->previewPanel();
    const QRect panelBefore = frameSeenBy(input, panel);
    // 8 px right of the panel, tops level.
    const auto besideThePanel = [&] {
        const QRect now = frameSeenBy(input, panel);
        return preview && frameSeenBy(input, preview).topLeft() == QPoint(now.right() + 1 + 8, now.top());
    };
    ASSERT_TRUE(TestEnvironment::waitUntil(besideThePanel))
        << "the preview stands at " << frameSeenBy(input, preview).x() << "," << frameSeenBy(input, preview).y();

    // The header is the drag handle: the window manager moves the panel while the button is held.
    auto* header = panel->findChild<HistoryDragArea*>();
    ASSERT_TRUE(header);
    const QPoint grip = header->mapToGlobal(header->rect().center());
    const QPoint by(160, 120);
    input.drag(grip, grip + by, 12);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return frameSeenBy(input, panel).topLeft() == panelBefore.topLeft() + by; }))
        << "the panel stands at " << frameSeenBy(input, panel).x() << "," << frameSeenBy(input, panel).y();
    EXPECT_TRUE(TestEnvironment::waitUntil(besideThePanel))
        << "the preview stands at " << frameSeenBy(input, preview).x() << "," << frameSeenBy(input, preview).y()
        << ", the panel at " << frameSeenBy(input, panel).x() << "," << frameSeenBy(input, panel).y();
    controller->close(QStringLiteral("test"));
}

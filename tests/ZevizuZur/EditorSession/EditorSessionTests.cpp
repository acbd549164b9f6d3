#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "support/TestEnvironment.h"
#include "support/X11Desktop.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t shiftKeysym = 0xffe1;
constexpr uint32_t deleteKey = 0xffff;
constexpr uint32_t letterR = 0x72;

/// The layer over a plain grey capture in a window of its own, at magnification 2, as a new user's first
/// editor shows it.
struct Window {
    QImage capture { 300, 200, QImage::Format_RGB32 };
    EditorModel model { AnnotationDocument(QSizeF(300, 200), 1, std::nullopt, {}), EditorDefaults(), false };
    QGraphicsScene scene;
    QGraphicsView view { &scene };
    AnnotationView* layer = nullptr;

    Window()
    {
        capture.fill(QColor(200, 200, 200));
        scene.addItem(new QGraphicsPixmapItem(QPixmap::fromImage(capture)));
        layer = new AnnotationView(&model, capture);
        scene.addItem(layer);
        scene.setSceneRect(0, 0, 300, 200);
        view.scale(2, 2);
        layer->setScreenPointSize(0.5);
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFixedSize(600, 400);
        view.move(100, 100);
        view.show();
        view.activateWindow();
    }
    /// The screen point over a document point, from where the X server has the window now (the window manager
    /// may still be moving it when Qt already thinks it placed).
    QPoint screen(QPointF p) const { return origin + view.mapFromScene(p); }
    QPoint origin;

    const QList<Annotation>& annotations() const { return model.document().annotations; }
};

} // namespace

TEST(EditorSession, PointerAndKeysDrawAnArrowOnTheLayer)
{
    Window window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.view));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QGuiApplication::focusWindow() == window.view.windowHandle(); }));
    X11Desktop::Desktop input;
    ASSERT_TRUE(input.c.isOpen());
    const auto at = input.restingPosition(*window.view.viewport());
    ASSERT_TRUE(at);
    window.origin = *at;
    EXPECT_EQ(window.model.tool(), EditorTool::arrow) << "a new user starts with the arrow";

    input.moveTo(window.screen({ 30, 30 }));
    input.press();
    input.moveTo(window.screen({ 80, 35 }));
    input.moveTo(window.screen({ 130, 40 }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return window.annotations().size() == 1; }));
    const auto end = [&] { return window.annotations().first().shape.segment()->to; };
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return end() == QPointF(130, 40); }));
    input.keyDown(shiftKeysym);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return end().y() == 30; })) << "Shift snaps without a move";
    input.keyUp(shiftKeysym);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return end() == QPointF(130, 40); }));
    input.release();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return window.model.selection().has_value(); }));

    const Annotation arrow = window.annotations().first();
    EXPECT_EQ(arrow.shape.kind(), AnnotationShape::Kind::arrow);
    EXPECT_EQ(arrow.shape.segment()->from, QPointF(30, 30));
    EXPECT_EQ(arrow.shape.segment()->to, QPointF(130, 40));
    EXPECT_EQ(window.model.undoManager().undoCount(), 1);

    // Another program's grab of the window shows the arrow red along its middle, the capture grey beside it.
    const QRect area(window.screen({ 0, 0 }), QSize(600, 400));
    const auto redAt = [&](QPointF p) {
        const QImage grab = input.grab(area);
        const QRgb pixel = grab.pixel(window.screen(p) - area.topLeft());
        return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
    };
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return redAt({ 80, 35 }); }));
    EXPECT_FALSE(redAt({ 80, 80 }));

    // 'r', a rectangle dragged elsewhere and Delete: the rectangle goes, the arrow stays.
    input.tap(letterR);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return window.model.tool() == EditorTool::rectangle; }));
    input.drag(window.screen({ 150, 100 }), window.screen({ 250, 170 }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return window.annotations().size() == 2; }));
    input.tap(deleteKey);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return window.annotations().size() == 1; }));
    EXPECT_EQ(window.annotations().first(), arrow);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return redAt({ 80, 35 }); }));
}

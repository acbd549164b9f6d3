#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "support/TestEnvironment.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace EditorTestDocuments;

namespace {

bool isInk(QRgb pixel)
{
    return qRed(pixel) < 200 || qGreen(pixel) < 200 || qBlue(pixel) < 200;
}

/// The lengths of the alternating runs of ink and paper along a row between two columns, without the partial
/// runs at either end; the first answer tells whether the first run is ink.
std::pair<bool, QList<int>> runs(const QImage& image, int y, int from, int to)
{
    QList<int> lengths;
    bool firstInk = isInk(image.pixel(from, y));
    bool ink = firstInk;
    int length = 0;
    for (int x = from; x < to; ++x) {
        if (isInk(image.pixel(x, y)) == ink) {
            ++length;
            continue;
        }
        lengths.append(length);
        ink = !ink;
        length = 1;
    }
    lengths.removeFirst();
    return { !firstInk, lengths };
}

/// The layer's drawing over white, one image pixel per document unit.
QImage painted(AnnotationView& view)
{
    QImage image(view.model()->document().imageSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    view.drawCanvas(painter);
    painter.end();
    return image;
}

/// A layer whose hooks count how often the model's changes reached them.
class CountingView : public AnnotationView {
public:
    using AnnotationView::AnnotationView;
    int synced = 0;
    int announced = 0;
    void syncTextEditing() override { ++synced; }
    void updateAccessibility() override { ++announced; }
};

} // namespace

TEST(AnnotationView, SelectionIsDrawnInScreenPoints)
{
    // Scale 2 at magnification 1: one screen point is two units.
    const Annotation oval = ellipse({ 100, 100, 100, 60 });
    EditorModel model(document({ oval }, { 400, 300 }, 2), EditorDefaults(), false);
    QImage image(400, 300, QImage::Format_RGB32);
    AnnotationView view(&model, image);
    view.setScreenPointSize(2);
    model.setSelection(oval.id);
    const QImage shown = painted(view);

    // The outline, grown by 2 units, is dashed 8 on and 6 off between the top handles.
    const auto [startsWithInk, lengths] = runs(shown, 98, 110, 141);
    ASSERT_GE(lengths.size(), 2);
    for (qsizetype i = 0; i + 1 < lengths.size(); ++i) {
        const bool ink = (i % 2 == 0) == startsWithInk;
        EXPECT_NEAR(lengths.at(i), ink ? 8 : 6, 1) << "run " << i;
    }
    // A handle is a white disc 16 units across with a ring 3 units wide.
    EXPECT_FALSE(isInk(shown.pixel(100, 100)));
    EXPECT_FALSE(isInk(shown.pixel(105, 100)));
    int outer = 100;
    while (outer < 120 && (isInk(shown.pixel(outer + 1, 100)) || !isInk(shown.pixel(outer, 100))))
        ++outer;
    EXPECT_NEAR(outer - 100, 9.5, 1) << "the ring's outer edge: radius 8 and half the ring";

    // Nothing of the selection while a new shape is drawn, nor around the text being edited.
    model.setTool(EditorTool::rectangle);
    view.interactor().pointerDown(1, { 300, 250 });
    view.interactor().dragTo(false, { 380, 290 });
    EXPECT_FALSE(isInk(painted(view).pixel(100, 100)));
    view.interactor().endDrag();
}

TEST(AnnotationView, CropBadgeSitsAboveTheCropOrInsideIt)
{
    EditorModel model(document({}, { 400, 300 }, 2), EditorDefaults(), false);
    AnnotationView view(&model, QImage(400, 300, QImage::Format_RGB32));
    view.setScreenPointSize(2);
    model.setTool(EditorTool::crop);
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    const double badgeHeight = QFontMetricsF(font).height() * 2 + 16;

    model.setCrop(QRectF(50, 0, 200, 150));
    QImage shown = painted(view);
    const int inside = int(8 + badgeHeight / 2);
    EXPECT_LT(qGray(shown.pixel(60, inside)), 120) << "at the top of the image: inside the crop";
    EXPECT_GT(qGray(shown.pixel(300, inside)), 100) << "outside the crop only dimmed";
    EXPECT_LT(qGray(shown.pixel(300, inside)), 150);

    model.setCrop(QRectF(50, 100, 200, 150));
    shown = painted(view);
    const int above = int(100 - badgeHeight + 8 + badgeHeight / 2 - 16);
    EXPECT_LT(qGray(shown.pixel(60, above)), 80) << "room above: the badge stands over the crop";
    EXPECT_EQ(qGray(shown.pixel(60, 121)), 255) << "and the crop's inside stays clear";

    // Without a crop nothing is dimmed; the frame and handles lie on the image's border.
    model.setCrop(std::nullopt);
    shown = painted(view);
    EXPECT_EQ(qGray(shown.pixel(200, 150)), 255);
    EXPECT_EQ(qGray(shown.pixel(399, 150)), 255) << "the frame is white, one screen point inside";
}

TEST(AnnotationView, EventsDrawThroughTheModelAndRefreshOnce)
{
    EditorModel model(document({}, { 300, 200 }), EditorDefaults(), false);
    QGraphicsScene scene;
    auto* layer = new CountingView(&model, QImage(300, 200, QImage::Format_RGB32));
    scene.addItem(layer);
    QGraphicsView view(&scene);
    view.setTransformationAnchor(QGraphicsView::NoAnchor);
    view.scale(2, 2);
    layer->setScreenPointSize(0.5);
    view.resize(700, 500);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QWidget* viewport = view.viewport();
    const auto at = [&](QPointF p) { return view.mapFromScene(p); };

    QTest::mousePress(viewport, Qt::LeftButton, {}, at({ 20, 20 }));
    QTest::mouseMove(viewport, at({ 60, 30 }));
    QTest::mouseMove(viewport, at({ 120, 40 }));
    ASSERT_EQ(model.document().annotations.size(), 1);
    QTest::keyPress(viewport, Qt::Key_Shift);
    EXPECT_EQ(model.document().annotations.first().shape.segment()->to.y(), 20) << "Shift snaps at once";
    QTest::keyRelease(viewport, Qt::Key_Shift);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at({ 120, 40 }));
    const Annotation drawn = model.document().annotations.first();
    EXPECT_EQ(drawn.shape.kind(), AnnotationShape::Kind::arrow);
    EXPECT_EQ(drawn.shape.segment()->from, QPointF(20, 20));
    EXPECT_EQ(drawn.shape.segment()->to, QPointF(120, 40));
    EXPECT_EQ(model.selection(), drawn.id);
    EXPECT_EQ(model.undoManager().undoCount(), 1);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return layer->synced > 0; }));
    TestEnvironment::processEvents(20);
    EXPECT_EQ(layer->synced, layer->announced) << "text editing first, then accessibility, once per refresh";
    EXPECT_LE(layer->synced, 3);

    // Keys reach the layer once it has the keyboard; unhandled ones go on.
    QTest::keyClick(viewport, Qt::Key_R);
    EXPECT_EQ(model.tool(), EditorTool::rectangle);
    EXPECT_TRUE(layer->validateCommand(AnnotationView::Command::deleteSelection));
    QTest::keyClick(viewport, Qt::Key_Delete);
    EXPECT_TRUE(model.document().annotations.isEmpty());
    EXPECT_FALSE(layer->validateCommand(AnnotationView::Command::deleteSelection));
    EXPECT_TRUE(layer->validateCommand(AnnotationView::Command::copy));
    layer->copy();
    int copies = 0;
    layer->onCopy = [&]() { ++copies; };
    layer->copy();
    EXPECT_EQ(copies, 1);

    // The cursor follows the tool after the refresh.
    model.setTool(EditorTool::text);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return layer->cursor().shape() == Qt::IBeamCursor; }));
    model.setTool(EditorTool::highlight);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return layer->cursor().shape() == Qt::BitmapCursor; }));
    EXPECT_EQ(layer->cursor().hotSpot(), QPoint(5, 19));
    EXPECT_FALSE(layer->cursor().pixmap().isNull());
}

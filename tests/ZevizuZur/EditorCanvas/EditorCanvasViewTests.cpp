/*
 * Checks how the canvas lays out image, annotations and background from the document, and how it
 * picks its magnification. Document units are divided by the document's scale to give canvas
 * points, from which frames and positions follow. A model change reaches the views through a
 * refresh, so the tests let that run before they read the geometry. Further tests cover zooming by
 * hand, extreme documents, the checkerboard and the conversion to a screen's colour profile.
 */
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasBackgroundView.h"
#include "ZevizuZur/EditorCanvas/CanvasContentView.h"
#include "ZevizuZur/EditorCanvas/CanvasImageView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace EditorTestDocuments;

namespace {

QImage opaqueImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    return image;
}

Background padded(double padding)
{
    Background background;
    // Padding and radius are in document units, so a document at scale 2 shows them at half these
    // numbers.
    background.padding = padding;
    background.cornerRadius = 12;
    return background;
}

/// Runs the refresh a model change schedules.
void settle(EditorCanvasView& canvas)
{
    TestEnvironment::processEvents(0);
    // Called directly as well, so the views match the model whether or not a queued refresh was
    // waiting.
    canvas.refresh();
}

} // namespace

TEST(EditorCanvasView, CanvasPointsFollowTheDocumentScale)
{
    // At scale 2 the 2000 × 1000 image measures 1000 × 500 points. A scale below 1 counts as 1, so
    // 0.5 leaves the size at 2000 × 1000 instead of doubling it.
    for (const auto& [scale, expected] : { std::pair { 2.0, QSizeF(1000, 500) }, { 0.5, QSizeF(2000, 1000) } }) {
        EditorModel model(document({}, { 2000, 1000 }, scale), EditorDefaults(), false);
        EditorCanvasView canvas(&model, opaqueImage(2000, 1000));
        EXPECT_EQ(canvas.documentSize(), expected) << scale;
        EXPECT_EQ(canvas.imageView()->mapRectToScene(canvas.imageView()->boundingRect()).size(), expected);
    }
}

TEST(EditorCanvasView, CropFramesTheContentAndTheCropToolShowsTheWholeImage)
{
    AnnotationDocument doc = document({}, { 1000, 800 }, 2);
    doc.crop = QRectF(100, 50, 400, 300);
    doc.background = padded(20);
    EditorModel model(doc, EditorDefaults(), false);
    model.setTool(EditorTool::rectangle);
    EditorCanvasView canvas(&model, opaqueImage(1000, 800));
    settle(canvas);

    // Padding 20 units is 10 points around a 200 × 150-point content.
    EXPECT_EQ(canvas.contentView()->frame(), QRectF(10, 10, 200, 150));
    // The image moves by the crop's origin in points, (100, 50) / 2, to the left and up, so the
    // crop's corner lands on the content's corner. The annotation layer must move with it.
    EXPECT_EQ(canvas.imageView()->pos(), QPointF(-50, -25));
    EXPECT_EQ(canvas.annotationView()->pos(), QPointF(-50, -25));
    // 200 + 2 × 10 by 150 + 2 × 10: the padding counts on both sides.
    EXPECT_EQ(canvas.documentSize(), QSizeF(220, 170));
    EXPECT_TRUE(canvas.backgroundView()->isVisible());
    EXPECT_DOUBLE_EQ(canvas.contentView()->cornerRadius(), 6);

    model.setTool(EditorTool::crop);
    settle(canvas);
    // While cropping, the frame is the whole image, 1000 × 800 at scale 2, without padding. The
    // preview is dropped rather than just hidden.
    EXPECT_EQ(canvas.contentView()->frame(), QRectF(0, 0, 500, 400));
    EXPECT_EQ(canvas.imageView()->pos(), QPointF(0, 0));
    EXPECT_FALSE(canvas.backgroundView()->isVisible());
    EXPECT_TRUE(canvas.backgroundView()->image().isNull());

    model.setTool(EditorTool::select);
    settle(canvas);
    EXPECT_EQ(canvas.contentView()->frame(), QRectF(10, 10, 200, 150));
    EXPECT_TRUE(canvas.backgroundView()->isVisible());
    EXPECT_FALSE(canvas.backgroundView()->image().isNull());
}

TEST(EditorCanvasView, PreviewIsRenderedAgainOnlyForANewSizeOrBackground)
{
    AnnotationDocument doc = document({}, { 1000, 800 });
    doc.crop = QRectF(100, 50, 400, 300);
    doc.background = padded(40);
    EditorModel model(doc, EditorDefaults(), false);
    EditorCanvasView canvas(&model, opaqueImage(1000, 800));
    // The cache key identifies a QImage's contents, so an equal key means the same picture was
    // kept and an unequal one that it was made anew.
    const qint64 first = canvas.backgroundView()->image().cacheKey();
    ASSERT_FALSE(canvas.backgroundView()->image().isNull());

    // The crop moves but keeps its 400 × 300 size, so the background's size is unchanged and the
    // image alone shifts.
    model.setCrop(QRectF(200, 100, 400, 300));
    settle(canvas);
    EXPECT_EQ(canvas.imageView()->pos(), QPointF(-200, -100));
    EXPECT_EQ(canvas.backgroundView()->image().cacheKey(), first);

    // 100 units wider, so the background has another size and must be drawn again.
    model.setCrop(QRectF(200, 100, 500, 300));
    settle(canvas);
    const qint64 resized = canvas.backgroundView()->image().cacheKey();
    EXPECT_NE(resized, first);

    model.setBackgroundPadding(60);
    settle(canvas);
    EXPECT_NE(canvas.backgroundView()->image().cacheKey(), resized);
    // The longer side of the preview is capped at 1600 pixels.
    EXPECT_LE(std::max(canvas.backgroundView()->image().width(), canvas.backgroundView()->image().height()), 1600);
}

TEST(EditorCanvasView, FitLeavesRoomForThePreviewAndNeverEnlarges)
{
    struct Case {
        QSizeF image;
        std::optional<Background> background;
        double expected;
    };
    // The visible area is 600 × 400.
    const Case cases[] = {
        { { 2000, 1000 }, std::nullopt, 0.3 },
        { { 1000, 2000 }, std::nullopt, 0.2 },
        { { 1000, 1000 }, padded(0), (400.0 - 32) / 1000 },
        { { 200, 100 }, std::nullopt, 1 },
    };
    for (const Case& c : cases) {
        AnnotationDocument doc = document({}, c.image);
        doc.background = c.background;
        EditorModel model(doc, EditorDefaults(), false);
        EditorCanvasView canvas(&model, opaqueImage(int(c.image.width()), int(c.image.height())));
        canvas.resize(600, 400);
        // The expected values hold for exactly this area, so a scroll bar or frame that took some
        // of it must stop the test here.
        ASSERT_EQ(canvas.contentSize(), QSizeF(600, 400));
        canvas.fitToWindow();
        EXPECT_NEAR(canvas.magnification(), c.expected, 1e-9) << c.image.width();
    }

    // Within 0.0001 of the fit, the magnification stays as it is.
    EditorModel model(document({}, { 2000, 1000 }), EditorDefaults(), false);
    EditorCanvasView canvas(&model, opaqueImage(2000, 1000));
    canvas.resize(600, 400);
    // 0.00005 away from the fit of 0.3, which is inside the tolerance; 0.31 below is 0.01 away and
    // is replaced.
    canvas.setMagnification(0.30005);
    canvas.fitToWindow();
    EXPECT_DOUBLE_EQ(canvas.magnification(), 0.30005);
    canvas.setMagnification(0.31);
    canvas.fitToWindow();
    EXPECT_DOUBLE_EQ(canvas.magnification(), 0.3);
}

TEST(EditorCanvasView, OutlineAndShadowKeepTheirSizeOnScreen)
{
    CanvasBackgroundView view;
    view.setFrame(QRectF(0, 0, 100, 50));
    // The outline is 1 / m and the shadow 8 / m, so at 4 they are 0.25 and 2. Below 0.01 the
    // magnification counts as 0.01: at 0.005 the outline is 100, not 200, and the shadow 800, not
    // 1600.
    for (const auto& [m, outline, shadow] : { std::tuple { 4.0, 0.25, 2.0 }, { 0.005, 100.0, 800.0 } }) {
        view.updateForMagnification(m);
        EXPECT_DOUBLE_EQ(view.outlineWidth(), outline) << m;
        // The outline lies outside the frame, so the rectangle grows by one outline width on each
        // side.
        EXPECT_EQ(view.outlineRect(), QRectF(-outline, -outline, 100 + 2 * outline, 50 + 2 * outline));
        EXPECT_DOUBLE_EQ(view.shadowRadius(), shadow);
    }
}

TEST(EditorCanvasView, CheckerboardOnlyUnderTransparencyWithoutPreview)
{
    QImage clear(200, 100, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    AnnotationDocument doc = document({}, { 200, 100 });
    EditorModel model(doc, EditorDefaults(), true);
    EditorCanvasView canvas(&model, clear);
    // Transparency shows the pattern until a background is switched on and lies behind the image
    // instead.
    EXPECT_TRUE(canvas.imageView()->isCheckerboardShown());
    model.setBackgroundShown(true);
    settle(canvas);
    EXPECT_FALSE(canvas.imageView()->isCheckerboardShown());

    EditorModel opaque(doc, EditorDefaults(), false);
    EditorCanvasView other(&opaque, opaqueImage(200, 100));
    // Here there is no pattern at all, whereas above it exists and is merely not shown.
    EXPECT_FALSE(other.imageView()->hasCheckerboard());
}

TEST(EditorCanvasView, ZoomByTheUserEndsFitting)
{
    EditorModel model(document({}, { 2000, 1000 }), EditorDefaults(), false);
    EditorCanvasView canvas(&model, opaqueImage(2000, 1000));
    canvas.resize(600, 400);
    canvas.show();
    // Fitting is still on, so the shown canvas reaches 600 / 2000 by itself once its events have
    // run.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return std::abs(canvas.magnification() - 0.3) < 1e-9; }));
    // An angle of 120 is one notch of the wheel; with Ctrl held it multiplies the magnification by
    // 1.25, and 0.3 × 1.25 = 0.375.
    QWheelEvent wheel(QPointF(300, 200), canvas.viewport()->mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas.viewport(), &wheel);
    EXPECT_FALSE(canvas.isFitting);
    EXPECT_NEAR(canvas.magnification(), 0.375, 1e-9);
    // One screen point of the annotation layer follows the magnification.
    EXPECT_NEAR(canvas.annotationView()->screenPointSize(), 1 / 0.375, 1e-9);
    // With fitting still on, this size would give min(800 / 2000, 500 / 1000) = 0.4.
    canvas.resize(800, 500);
    EXPECT_NEAR(canvas.magnification(), 0.375, 1e-9);
    canvas.setMagnification(100);
    EXPECT_DOUBLE_EQ(canvas.magnification(), EditorCanvasView::maximumMagnification);
}

TEST(EditorCanvasView, AbsurdDocumentsOpenWithAClampedEmptyPreview)
{
    // 1e300 is still a finite double, but its square overflows to infinity, so lengths and areas
    // worked out from it can break the layout.
    AnnotationDocument doc = document({ rectangle({ 1e300, 1e300, 1e300, 1e300 }), arrow({ -1e300, 0 }, { 1e300, 5 }) },
        { 400, 300 });
    Background background = padded(1e12);
    background.cornerRadius = 1e300;
    doc.background = background;
    EditorModel model(doc, EditorDefaults(), false);
    EditorCanvasView canvas(&model, opaqueImage(400, 300));
    canvas.resize(600, 400);
    canvas.show();
    canvas.fitToWindow();
    EXPECT_TRUE(canvas.backgroundView()->image().isNull());
    // 1 << 20 is 1048576 points, far less than the padding of 1e12 asks for.
    EXPECT_LE(canvas.documentSize().width(), 1 << 20);
    EXPECT_GE(canvas.magnification(), EditorCanvasView::minimumMagnification);
    // Nothing is checked afterwards: the point is that painting this document returns.
    canvas.viewport()->repaint();
}

TEST(EditorCanvasView, ScreenConversionFollowsTheScreenProfile)
{
    QImage tagged = opaqueImage(64, 64);
    tagged.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    CanvasImageView view(tagged, 1);
    EXPECT_EQ(view.screenConversion(), "not shown yet");

    // A reference to the reader that the view itself uses. The test replaces it and has to put the
    // real one back at the end, so the checks in between are EXPECTs, which do not leave early.
    auto& reader = CanvasImageView::profileReader();
    const CanvasImageView::ProfileReader real = reader;
    SystemLog::ScopedCapture capture;
    // Bytes that are no profile leave the image unconverted and write exactly one log entry.
    reader = [](QScreen*) { return std::optional<QByteArray>("not a profile at all"); };
    view.convertForScreen(nullptr);
    EXPECT_EQ(view.screenConversion(), "shown as it is");
    EXPECT_EQ(capture.sink().entries().size(), 1);

    reader = [](QScreen*) { return std::optional<QByteArray>(QColorSpace(QColorSpace::SRgb).iccProfile()); };
    view.convertForScreen(nullptr);
    // The time in the middle differs from run to run, so only the two ends of the text are
    // compared.
    EXPECT_TRUE(view.screenConversion().startsWith("converted from Display P3 in ")) << view.screenConversion().toStdString();
    EXPECT_TRUE(view.screenConversion().endsWith(" ms"));

    // Without a profile the earlier conversion is given up, and there is still a picture to show.
    reader = [](QScreen*) { return std::nullopt; };
    view.convertForScreen(nullptr);
    EXPECT_EQ(view.screenConversion(), "shown as it is");
    EXPECT_FALSE(view.shownPixmap().isNull());
    reader = real;
}

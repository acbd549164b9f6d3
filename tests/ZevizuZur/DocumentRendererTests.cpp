// The renderer's results, probed pixel by pixel.
#include "CoreKit/BoxBlur.h"
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/DocumentRenderer.h"
#include "ZevizuZur/MultiplyBlend.h"
#include "TestImages.h"

#include <QColorSpace>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using TestImages::sample;

// The colour is stored as the raw pixel value. For a premultiplied format it must therefore be
// premultiplied already, which fully transparent black is.
QImage flat(int width, int height, QRgb color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(color);
    return image;
}

// The size has to match the image that is rendered along with it. Crop and background keep their
// defaults, and tests that need them set them afterwards.
AnnotationDocument renderedDocumentFor(const QImage& image, QList<Annotation> annotations = {})
{
    AnnotationDocument document;
    document.imageSize = QSizeF(image.size());
    document.annotations = std::move(annotations);
    return document;
}

Annotation rendererAnnotation(AnnotationShape shape, AnnotationColor color = { 1, 0, 0, 1 }, double lineWidth = 4)
{
    return Annotation { QUuid::createUuid(), std::move(shape), AnnotationStyle { color, lineWidth } };
}

// The colour comes out as (26, 51, 204) in 8 bits, since 0.1 * 255 = 25.5 is rounded up. Tests
// look for exactly this value, or for a range around it, to find the label's box.
Annotation label(double alpha, TextStyle style = TextStyle::background)
{
    return rendererAnnotation(AnnotationShape::text(TextContent { QPointF(20, 20), QStringLiteral("HHH"), 40, style }),
        { 0.1, 0.2, 0.8, alpha });
}

// The alpha of the given colour is ignored and the fill is opaque. Padding 40 puts the content's
// top left corner at (40, 40), which the pixel positions in the tests build on; square corners
// keep its edges on whole pixels.
Background plainBackground(QRgb color)
{
    Background background;
    background.fill = BackgroundFill::solid({ qRed(color) / 255.0, qGreen(color) / 255.0, qBlue(color) / 255.0, 1 });
    background.padding = 40;
    background.cornerRadius = 0;
    background.shadow = BackgroundShadow {};
    return background;
}

} // namespace

TEST(DocumentRenderer, ADocumentWithoutAnythingGivesTheOriginalsPixels)
{
    const QImage rgb = sample(30, 20);
    const auto same = DocumentRenderer::render(renderedDocumentFor(rgb), rgb);
    ASSERT_TRUE(same);
    // The formats must agree before the rows are compared as raw bytes, or the comparison would
    // say nothing and could read past a shorter row.
    ASSERT_EQ(same->format(), rgb.format());
    for (int y = 0; y < rgb.height(); ++y)
        EXPECT_EQ(std::memcmp(same->constScanLine(y), rgb.constScanLine(y), size_t(rgb.bytesPerLine())), 0) << y;

    QImage grey(30, 20, QImage::Format_Grayscale8);
    grey.fill(77);
    const auto fromGrey = DocumentRenderer::render(renderedDocumentFor(grey), grey);
    ASSERT_TRUE(fromGrey);
    // A format without colour is widened to one that annotations can be painted in, and the grey
    // level stays the same in all three channels.
    EXPECT_EQ(fromGrey->format(), QImage::Format_RGB32);
    EXPECT_EQ(fromGrey->colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(fromGrey->pixel(5, 5), qRgb(77, 77, 77));

    QImage deep(30, 20, QImage::Format_RGBA64);
    // Each pixel is opaque, yet the image counts as having alpha below: the pixel format decides,
    // not the pixels. The render also keeps 16 bits per channel instead of dropping to 8.
    deep.fill(QColor(10, 20, 30, 255));
    EXPECT_EQ(DocumentRenderer::render(renderedDocumentFor(deep), deep)->format(), QImage::Format_RGBA64_Premultiplied);
    EXPECT_TRUE(imageHasAlpha(deep));
    EXPECT_FALSE(imageHasAlpha(rgb));
}

// Renders the same label opaque and at half alpha. The opaque one tells which pixels are glyph and
// which are box, and the half one is then measured at the same places.
TEST(DocumentRenderer, AHalfTransparentLabelIsOneLayerOverTheImage)
{
    const QImage clear = flat(200, 100, qRgba(0, 0, 0, 0), QImage::Format_ARGB32_Premultiplied);
    const QImage opaque = DocumentRenderer::renderAnnotated(renderedDocumentFor(clear, { label(1) }), clear).value();
    const QImage half = DocumentRenderer::renderAnnotated(renderedDocumentFor(clear, { label(0.5) }), clear).value();
    // The glyphs are in the contrasting colour (white on dark blue), the box in the label's colour.
    int glyphPixels = 0;
    int boxPixels = 0;
    for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            const QRgb full = opaque.pixel(x, y);
            // Only glyph pixels of full coverage are pure white; the antialiased edges mix with
            // the box and are left out.
            if (full == qRgb(255, 255, 255)) {
                ++glyphPixels;
                // As one layer, glyph and box share a single alpha of 0.5, about 128. If the glyph
                // were blended over an already half transparent box, the alpha would be 0.5 + 0.5
                // * 0.5 = 0.75, about 191.
                EXPECT_NEAR(qAlpha(half.pixel(x, y)), 128, 1);
                // The pixel is premultiplied, so its raw red is only about 128. Divided by its
                // alpha it must be pure white again; with the box showing through it would be
                // about 178.
                EXPECT_NEAR(qRed(qUnpremultiply(half.pixel(x, y))), 255, 2);
            } else if (qAlpha(full) == 255 && qBlue(full) > 150 && qRed(full) < 40) {
                ++boxPixels;
                EXPECT_NEAR(qAlpha(half.pixel(x, y)), 128, 1);
            }
        }
    }
    // The checks in the loop run only for pixels that were recognised, so these minimums keep the
    // test from passing with no label drawn.
    EXPECT_GT(glyphPixels, 50);
    EXPECT_GT(boxPixels, 500);
    EXPECT_EQ(qAlpha(half.pixel(195, 95)), 0);
}

TEST(DocumentRenderer, TheTextBeingEditedKeepsOnlyItsLabelBox)
{
    for (const TextStyle style : { TextStyle::background, TextStyle::plain }) {
        const Annotation text = label(1, style);
        const AnnotationDocument document = renderedDocumentFor(flat(200, 100, qRgb(255, 255, 255)), { text });
        // Draws the label on a transparent canvas, optionally as the one being edited, and counts
        // the pixels of exactly the given colour. Blended edge pixels don't count, which is why
        // the expectations are lower bounds or zero.
        const auto count = [&](const std::optional<QUuid>& editing, QRgb color) {
            QImage canvas = flat(200, 100, qRgba(0, 0, 0, 0), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&canvas);
            RedactionImages images(flat(200, 100, qRgb(255, 255, 255)), 1);
            DocumentRenderer::drawAnnotations(document, images, false, editing, painter);
            // The painter is ended before the canvas is read, so that all drawing has reached the
            // image.
            painter.end();
            int n = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x)
                    n += canvas.pixel(x, y) == color ? 1 : 0;
            return n;
        };
        const QRgb box = qRgb(26, 51, 204);
        // On a box the glyphs take the contrasting white; plain text has no box, so its glyphs are
        // in the label's own colour.
        const QRgb glyph = style == TextStyle::background ? qRgb(255, 255, 255) : box;
        EXPECT_GT(count(std::nullopt, glyph), 50);
        EXPECT_EQ(count(text.id, glyph), 0);
        // While editing, the box must stay for the background style. For the plain style the box
        // colour is the glyph colour, whose count was just found to be 0, so both sides are false.
        EXPECT_EQ(count(text.id, box) > 500, style == TextStyle::background);
    }
}

TEST(DocumentRenderer, RedactionsAndHighlightsStayInsideTheImage)
{
    const QImage image = sample(60, 48);
    // The area reaches from -50 to 30 across and to 20 down, so only its lower right part, 30 by
    // 20 pixels, lies on the image. The result must not grow to hold the rest, and (45, 30) lies
    // outside the area.
    const auto pixelated = DocumentRenderer::renderAnnotated(
        renderedDocumentFor(image, { rendererAnnotation(AnnotationShape::pixelate(QRectF(-50, -50, 80, 70))) }), image);
    ASSERT_TRUE(pixelated);
    EXPECT_EQ(pixelated->size(), QSize(60, 48));
    // Blocks of 12: the pixels of one block are equal, and differ from the original there.
    EXPECT_EQ(pixelated->pixel(1, 1), pixelated->pixel(10, 10));
    EXPECT_NE(pixelated->pixel(10, 10), image.pixel(10, 10));
    EXPECT_EQ(pixelated->pixel(45, 30), image.pixel(45, 30));

    // A highlight multiplies: over grey it darkens, and the canvas draws the image under it first.
    const QImage grey = flat(60, 40, qRgb(128, 128, 128));
    const AnnotationDocument marked = renderedDocumentFor(grey,
        { rendererAnnotation(AnnotationShape::highlight({ QPointF(5, 20), QPointF(55, 20) }), { 1, 1, 0, 1 }, 10) });
    // Yellow times grey: red and green stay at 128 * 255 / 255 = 128, and blue becomes 128 * 0 =
    // 0.
    EXPECT_EQ(DocumentRenderer::renderAnnotated(marked, grey)->pixel(30, 20), qRgb(128, 128, 0));
    QImage canvas = flat(60, 40, qRgba(0, 0, 0, 0), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    RedactionImages images(grey, 1);
    // The canvas doesn't hold the image here, and the flag is false. The test of Qt's composition
    // passes true for a target that starts as a copy of the image.
    DocumentRenderer::drawAnnotations(marked, images, false, std::nullopt, painter);
    painter.end();
    EXPECT_EQ(canvas.pixel(30, 20), qRgb(128, 128, 0));
    // The stroke is 10 wide around row 20 and so ends near row 25. At row 35 the canvas must still
    // be transparent: the image is put under the highlight only, not over the whole canvas.
    EXPECT_EQ(qAlpha(canvas.pixel(30, 35)), 0);
}

// Draws the same two crossing highlights through both ways of composing and compares the results.
// The colours have partial channels and one has partial alpha, so the comparison covers more than
// pure multiplication.
TEST(DocumentRenderer, HighlightsMultiplyAsQtsOwnCompositionDoes)
{
    const QImage image = sample(120, 80);
    const AnnotationDocument document = renderedDocumentFor(image,
        { rendererAnnotation(AnnotationShape::highlight({ QPointF(5, 20), QPointF(60, 45), QPointF(115, 30) }), { 1, 0.85, 0.1, 0.7 }, 18),
            rendererAnnotation(AnnotationShape::highlight({ QPointF(10, 70), QPointF(100, 10) }), { 0.2, 0.9, 1, 1 }, 11) });
    for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
        // The clip covers the whole target and cuts nothing off, so the two results differ only in
        // who does the blending.
        const auto draw = [&](bool clipped) {
            QImage target = image.convertToFormat(format);
            if (format == QImage::Format_ARGB32_Premultiplied)
                target.setPixel(3, 3, qRgba(0, 0, 0, 0));
            QPainter painter(&target);
            painter.setRenderHint(QPainter::Antialiasing);
            // A clip makes the renderer leave the composition to Qt.
            if (clipped)
                painter.setClipRect(target.rect());
            RedactionImages images(image, 1);
            DocumentRenderer::drawAnnotations(document, images, true, std::nullopt, painter);
            painter.end();
            return target;
        };
        const QImage ours = draw(false);
        const QImage qts = draw(true);
        // The largest difference in a single channel is kept, alpha included, as a translucent
        // target has to end up with the right alpha too.
        int worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                for (const int shift : { 0, 8, 16, 24 })
                    worst = std::max(worst, std::abs(int((ours.pixel(x, y) >> shift) & 0xFF) - int((qts.pixel(x, y) >> shift) & 0xFF)));
        EXPECT_LE(worst, 4) << format;
        // Two untouched images would agree perfectly, so the result must also differ from the
        // image it began as.
        EXPECT_NE(ours, image.convertToFormat(format));
    }
}

// The blend works on several pixels at a time in 16-bit steps; every coverage, over opaque, translucent and
// transparent pixels, must give what the composition's formula gives with plain division.
TEST(DocumentRenderer, TheMultiplyBlendMatchesItsFormulaForEveryCoverage)
{
    // Multiplies two values that stand for 0 to 1 as 0 to 255, rounded to the nearest: 25 * 128 =
    // 3200, plus 127 and divided by 255, gives 13.
    const auto mul = [](int a, int b) { return (a * b + 127) / 255; };
    // The values are premultiplied, so no colour channel exceeds its alpha. The set runs from
    // white and black through a translucent colour to nearly and fully transparent pixels.
    const QList<QRgb> pixels = { qRgba(255, 255, 255, 255), qRgba(0, 0, 0, 255), qRgba(90, 140, 33, 255),
        qRgba(40, 80, 10, 128), qRgba(0, 0, 0, 0), qRgba(1, 2, 3, 3) };
    // These are premultiplied as well. With the all-zero source the formula gives each pixel back
    // unchanged, so the blend must do the same.
    for (const QRgb source : { qRgba(255, 216, 25, 255), qRgba(125, 0, 62, 178), qRgba(0, 0, 0, 0) }) {
        for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied }) {
            const bool opaque = format == QImage::Format_RGB32;
            // One extra column on each side of the blended area shows whether the blend writes too
            // far to the left or right.
            QImage image(256 + 2, int(pixels.size()), format);
            QImage mask(256, int(pixels.size()), QImage::Format_Alpha8);
            for (int y = 0; y < image.height(); ++y) {
                // In RGB32 the top byte isn't an alpha, but the raw rows are compared later, so it
                // is set to 255 as the expected value has it.
                const QRgb pixel = opaque ? (pixels.at(y) | 0xff000000) : pixels.at(y);
                for (int x = 0; x < image.width(); ++x)
                    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = pixel;
                for (int x = 0; x < 256; ++x)
                    mask.scanLine(y)[x] = uchar(x);
            }
            // The blend works in place, while the expected values need the pixels as they were.
            const QImage before = image.copy();
            // The area starts at column 1, so mask column x, whose coverage is x, falls on image
            // column x + 1. One row thus goes through all 256 coverages.
            MultiplyBlend::intoImage(image, QRect(1, 0, 256, image.height()), mask, source);
            for (int y = 0; y < image.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                // Outside the area nothing changes.
                EXPECT_EQ(row[0], was[0]);
                EXPECT_EQ(row[257], was[257]);
                for (int coverage = 0; coverage < 256; ++coverage) {
                    const QRgb d = was[coverage + 1];
                    const int sa = mul(qAlpha(source), coverage);
                    const int da = opaque ? 255 : qAlpha(d);
                    // Both channels are premultiplied: source times pixel, plus the source where
                    // the pixel is transparent, plus the pixel where the source is. For source 25,
                    // coverage 128 and an opaque pixel of 33 under an opaque source, that is 2 + 0
                    // + 16 = 18. Three separately rounded terms can add up to more than 255, hence
                    // the limit.
                    const auto channel = [&](int s, int dc) {
                        const int sc = mul(s, coverage);
                        return std::min(255, mul(sc, dc) + mul(sc, 255 - da) + mul(dc, 255 - sa));
                    };
                    const QRgb expected = qRgba(channel(qRed(source), qRed(d)), channel(qGreen(source), qGreen(d)),
                        channel(qBlue(source), qBlue(d)), opaque ? 255 : std::min(255, sa + da - mul(sa, da)));
                    // Stops at the first wrong pixel; otherwise one mistake could print thousands
                    // of failures.
                    ASSERT_EQ(row[coverage + 1], expected) << "coverage " << coverage << " row " << y << " format " << format;
                }
            }
        }
    }
}

// A crop is widened outwards to whole pixels and then cut to the image. From 10.5 to 30.5 it
// becomes 10 to 31, so 21 wide; from 5 to 14.2 it becomes 5 to 15, so 10 high. A crop that lies
// wholly outside is ignored and the full image is returned.
TEST(DocumentRenderer, CropsAreMadeWholeAndOnlyApplyInsideTheImage)
{
    const QImage image = sample(60, 40);
    const struct {
        QRectF crop;
        QRect result;
    } cases[] = {
        { QRectF(10, 5, 20, 10), QRect(10, 5, 20, 10) },
        { QRectF(10.5, 5, 20, 9.2), QRect(10, 5, 21, 10) },
        { QRectF(50, 30, 40, 40), QRect(50, 30, 10, 10) },
        { QRectF(0, 0, 60, 40), QRect(0, 0, 60, 40) },
        { QRectF(100, 100, 10, 10), QRect(0, 0, 60, 40) },
    };
    for (const auto& c : cases) {
        AnnotationDocument document = renderedDocumentFor(image);
        document.crop = c.crop;
        const auto cropped = DocumentRenderer::render(document, image);
        ASSERT_TRUE(cropped);
        EXPECT_EQ(cropped->size(), c.result.size());
        // The size alone wouldn't show a shifted crop; the first pixel ties the result to its
        // place in the image.
        EXPECT_EQ(cropped->pixel(0, 0), image.pixel(c.result.topLeft()));
    }
}

TEST(DocumentRenderer, ABackgroundGivesAnOpaqueCanvasWithTheShadowBelowTheContent)
{
    const QImage image = flat(100, 60, qRgb(250, 250, 250));
    AnnotationDocument document = renderedDocumentFor(image);
    Background background = plainBackground(qRgb(255, 255, 255));
    // Without blur and at full opacity the shadow is a hard black copy of the content, moved down
    // by 12, so its edges can be checked to the exact row.
    background.shadow = BackgroundShadow { 0, QPointF(0, 12), 1 };
    document.background = background;
    const QImage canvas = DocumentRenderer::render(document, image).value();
    // The padding of 40 is added on both sides: 100 + 80 by 60 + 80.
    ASSERT_EQ(canvas.size(), QSize(180, 140));
    EXPECT_FALSE(canvas.hasAlphaChannel());
    EXPECT_EQ(canvas.pixel(90, 70), qRgb(250, 250, 250));
    // The content spans rows 40...99; its shadow spans rows 52...111.
    EXPECT_EQ(canvas.pixel(90, 105), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(90, 111), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(90, 112), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(90, 39), qRgb(255, 255, 255));
    // Column 140 is the first one right of the content. The shadow has no sideways offset, so the
    // fill must be clean there.
    EXPECT_EQ(canvas.pixel(140, 70), qRgb(255, 255, 255));

    // A soft shadow falls off alike on both sides of its offset edge.
    background.shadow = BackgroundShadow { 16, QPointF(0, 12), 1 };
    document.background = background;
    const QImage soft = DocumentRenderer::render(document, image).value();
    // The shadow's edge lies between rows 111 and 112. Rows 118 and 105 are equally far from it,
    // one outside and one inside.
    const int below = qRed(soft.pixel(90, 112 + 6));
    const int inside = qRed(soft.pixel(90, 111 - 6));
    EXPECT_GT(below, inside);
    // Over white, a pixel is 255 minus the shadow's strength. At equal distances from the edge the
    // two strengths add up to 255, so what is missing outside equals what is left inside.
    EXPECT_NEAR(255 - below, inside, 3);
    EXPECT_LT(qRed(soft.pixel(90, 101)), qRed(soft.pixel(90, 125)));

    // The canvas preview scales the same drawing down.
    const BackgroundLayout layout = BackgroundLayout::make(background, false, 4000 - 80, 3000 - 80);
    EXPECT_EQ(DocumentRenderer::renderBackground(background.fill, layout, image, 1600)->size(), QSize(1600, 1200));
    const BackgroundLayout small = BackgroundLayout::make(background, false, 800 - 80, 600 - 80);
    // A layout already below the limit keeps its size and is not enlarged.
    EXPECT_EQ(DocumentRenderer::renderBackground(background.fill, small, image, 1600)->size(), QSize(800, 600));
}

TEST(DocumentRenderer, TheShadowIsTheBlurOfTheWholeRoundedRectangle)
{
    const QImage image = flat(300, 200, qRgb(250, 250, 250));
    Background background = plainBackground(qRgb(255, 255, 255));
    background.cornerRadius = 24;
    // One shadow is wide, soft and partly opaque; the other is tight, opaque and moved to the
    // left, so mistakes in either offset or in the opacity show.
    for (const BackgroundShadow& shadow : { BackgroundShadow { 32, QPointF(0, 12), 0.6 }, BackgroundShadow { 6, QPointF(-9, 5), 1 } }) {
        background.shadow = shadow;
        const BackgroundLayout layout = BackgroundLayout::make(background, false, 300, 200);
        // The shadow made the slow way: the whole shape, blurred whole.
        QImage mask(layout.size.toSize(), QImage::Format_Alpha8);
        // QImage doesn't clear its memory, so the mask needs to be emptied before the shape is
        // painted into it.
        mask.fill(0);
        QPainter shape(&mask);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.fillPath(layout.contentPath().translated(shadow.offset), Qt::black);
        shape.end();
        // Half the shadow's blur value is what the box blur takes here; the renderer's result has
        // to agree with this conversion.
        BoxBlur::blur(mask, shadow.blur / 2);

        // The limit is far above the canvas's 380 by 280, so nothing is scaled and its pixels line
        // up with the mask's.
        const QImage alone = DocumentRenderer::renderBackground(background.fill, layout, image, 10000).value();
        AnnotationDocument document = renderedDocumentFor(image);
        document.background = background;
        const QImage rendered = DocumentRenderer::render(document, image).value();
        const QPainterPath content = layout.contentPath();
        int worst = 0;
        for (int y = 0; y < mask.height(); ++y) {
            for (int x = 0; x < mask.width(); ++x) {
                // Black over white at the mask's strength: a mask value of 200 at opacity 0.6
                // takes off 120 and leaves 135.
                const int expected = 255 - int(std::lround(mask.constScanLine(y)[x] * shadow.opacity));
                worst = std::max(worst, std::abs(qRed(alone.pixel(x, y)) - expected));
                // In the full render the content hides the shadow, so only pixels that its outline
                // doesn't touch are compared. The background drawn alone is compared everywhere,
                // under the content as well.
                if (!content.intersects(QRectF(x, y, 1, 1)))
                    worst = std::max(worst, std::abs(qRed(rendered.pixel(x, y)) - expected));
            }
        }
        EXPECT_LE(worst, 2) << shadow.blur;
    }
}

TEST(DocumentRenderer, AnOpaqueOriginalDrawnIntoTheCanvasLooksAsTheAnnotatedImageLaidOnIt)
{
    const QImage image = sample(200, 150);
    // The shapes reach over the image's edges or the crop's, where a renderer that paints straight
    // into the canvas could spill into the padding. The highlight and the pixelated area also
    // depend on what lies beneath them.
    AnnotationDocument document = renderedDocumentFor(image,
        { rendererAnnotation(AnnotationShape::rectangle(QRectF(-10, -10, 60, 50)), { 0, 0.4, 1, 1 }, 9),
            rendererAnnotation(AnnotationShape::highlight({ QPointF(0, 140), QPointF(200, 60) }), { 1, 0.9, 0, 1 }, 20),
            rendererAnnotation(AnnotationShape::pixelate(QRectF(120, 90, 100, 80))),
            rendererAnnotation(AnnotationShape::arrow(QPointF(190, 10), QPointF(30, 120)), { 0.9, 0.1, 0.1, 0.5 }, 6),
            rendererAnnotation(AnnotationShape::counter(QPointF(186, 138), 7, 20), { 0.2, 0.7, 0.3, 1 }, 4) });
    document.crop = QRectF(7, 3, 190, 140);
    // The colour given here has no effect, as the gradient replaces the fill. The call supplies
    // the padding.
    Background background = plainBackground(0);
    background.fill = BackgroundFill::gradient(BackgroundGradient { { { { 1, 0.5, 0, 1 }, 0 }, { { 0.2, 0, 0.6, 1 }, 1 } }, 135 });
    background.cornerRadius = 22;
    background.shadow = BackgroundShadow { 14, QPointF(3, 9), 0.5 };
    document.background = background;

    // The steps one by one: the annotated, cropped image, laid through its rounded rectangle onto the background.
    const QImage annotated = DocumentRenderer::renderAnnotated(document, image).value();
    // The layout is made from the annotated image's size, which is the crop's 190 by 140 and not
    // the original's 200 by 150.
    const BackgroundLayout layout = BackgroundLayout::make(background, false, annotated.width(), annotated.height());
    QImage expected = DocumentRenderer::renderBackground(background.fill, layout, image, 100000).value();
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    // Filling the path with the image as a brush gives the rounded corners antialiased edges,
    // which a clip would not promise.
    QBrush content(annotated);
    // A brush's pattern starts at the painter's origin, so it has to be moved to the content's
    // corner; otherwise the image would be tiled from the canvas's corner.
    content.setTransform(QTransform::fromTranslate(layout.contentRect.x(), layout.contentRect.y()));
    painter.fillPath(layout.contentPath(), content);
    painter.end();

    const QImage rendered = DocumentRenderer::render(document, image).value();
    // The loop reads both images at the same positions, so it can only go on when the sizes agree.
    ASSERT_EQ(rendered.size(), expected.size());
    int worst = 0;
    for (int y = 0; y < rendered.height(); ++y)
        for (int x = 0; x < rendered.width(); ++x)
            for (const int shift : { 0, 8, 16 })
                worst = std::max(worst,
                    std::abs(int((rendered.pixel(x, y) >> shift) & 0xFF) - int((expected.pixel(x, y) >> shift) & 0xFF)));
    // Blending directly and blending by way of an intermediate image round at different moments,
    // so small differences are accepted.
    EXPECT_LE(worst, 4);
}

TEST(DocumentRenderer, ATransparentOriginalKeepsSquareCornersAndShowsTheFill)
{
    // The left half becomes opaque blue and the right half stays clear, so a single render shows
    // both the content and the fill behind it.
    QImage image = flat(100, 60, qRgba(0, 0, 0, 0), QImage::Format_ARGB32);
    for (int x = 0; x < 50; ++x)
        for (int y = 0; y < 60; ++y)
            image.setPixel(x, y, qRgba(0, 0, 200, 255));
    AnnotationDocument document = renderedDocumentFor(image);
    Background background = plainBackground(qRgb(0, 200, 0));
    // Corner radius and shadow are set on purpose: the checks below show that neither is applied
    // to an original with transparency.
    background.cornerRadius = 20;
    background.shadow = BackgroundShadow { 10, QPointF(0, 12), 1 };
    document.background = background;
    const QImage canvas = DocumentRenderer::render(document, image).value();
    EXPECT_FALSE(canvas.hasAlphaChannel());
    EXPECT_EQ(canvas.pixel(40, 40), qRgb(0, 0, 200)); // the content's square corner
    EXPECT_EQ(canvas.pixel(120, 70), qRgb(0, 200, 0)); // the fill through the transparent half
    EXPECT_EQ(canvas.pixel(60, 105), qRgb(0, 200, 0)); // no shadow
}

TEST(DocumentRenderer, ASolidFillReachesEveryEdgePixelOfTheCanvas)
{
    // The canvas's memory is not cleared before the fill: a pixel the fill covers only partly would show whatever
    // was there (often black, which white shows). A padding of half pixels is rounded, so the canvas still lies on
    // whole pixels; at this size an antialiased fill covers the bottom row not quite whole. Tall enough for several
    // bands; opaque and transparent originals take different roads.
    for (const QRgb fill : { qRgb(255, 255, 255), qRgb(77, 153, 51) }) {
        Background background = plainBackground(fill);
        // Half pixels are rounded up to 18 here, which makes the canvas 600 + 36 by 420 + 36.
        background.padding = 17.5;
        background.cornerRadius = 7.3;
        for (const QImage::Format format : { QImage::Format_RGB32, QImage::Format_ARGB32 }) {
            SCOPED_TRACE(testing::Message() << std::hex << fill << " format " << std::dec << int(format));
            const QImage image = flat(600, 420, qRgba(200, 10, 10, 255), format);
            AnnotationDocument document = renderedDocumentFor(image);
            document.background = background;
            const QImage canvas = DocumentRenderer::render(document, image).value();
            ASSERT_EQ(canvas.size(), QSize(636, 456));
            // The comparison is exact, without a tolerance, since a slightly darkened edge is the
            // very thing looked for. The corners are covered by both loops.
            for (int x = 0; x < canvas.width(); ++x) {
                ASSERT_EQ(canvas.pixel(x, 0), fill) << x;
                ASSERT_EQ(canvas.pixel(x, canvas.height() - 1), fill) << x;
            }
            for (int y = 0; y < canvas.height(); ++y) {
                ASSERT_EQ(canvas.pixel(0, y), fill) << y;
                ASSERT_EQ(canvas.pixel(canvas.width() - 1, y), fill) << y;
            }
            EXPECT_EQ(canvas.pixel(168, 218), qRgb(200, 10, 10));
        }
    }
}

// At 90 degrees the gradient runs from left to right. The canvas is 20 + 2 * 100 = 220 wide, so
// the two stops at 0.5 meet at column 110.
TEST(DocumentRenderer, GradientStopsAtOneLocationMakeAHardEdge)
{
    const QImage image = flat(20, 20, qRgb(0, 0, 0));
    AnnotationDocument document = renderedDocumentFor(image);
    Background background = plainBackground(0);
    background.fill = BackgroundFill::gradient(BackgroundGradient {
        { { { 1, 0, 0, 1 }, 0 }, { { 1, 0, 0, 1 }, 0.5 }, { { 0, 0, 1, 1 }, 0.5 }, { { 0, 0, 1, 1 }, 1 } }, 90 });
    background.padding = 100;
    document.background = background;
    const QImage canvas = DocumentRenderer::render(document, image).value();
    ASSERT_EQ(canvas.width(), 220);
    // Columns 107 and 112 lie close to the edge on either side and must be pure red and pure blue,
    // with no blend between them. Row 5 is in the padding, clear of the content.
    EXPECT_EQ(canvas.pixel(107, 5), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(112, 5), qRgb(0, 0, 255));
}

TEST(DocumentRenderer, ColoursAreConvertedIntoTheOriginalsColourSpace)
{
    QImage image = flat(40, 40, qRgb(255, 255, 255));
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const auto marked = DocumentRenderer::renderAnnotated(
        renderedDocumentFor(image, { rendererAnnotation(AnnotationShape::rectangle(QRectF(5, 5, 30, 30)), { 1, 0, 0, 1 }, 6) }), image);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    // The outline is 6 wide around x = 5, so this pixel lies in the middle of the line, away from
    // its antialiased edges.
    const QRgb red = marked->pixel(5, 20);
    // Pure sRGB red is less saturated in Display P3 terms, about 234 red with 51 green. Without
    // the conversion it would read 255 and 0.
    EXPECT_NEAR(qRed(red), 234, 3);
    EXPECT_NEAR(qGreen(red), 51, 3);
}

TEST(DocumentRenderer, ACanvasPastThePixelLimitGivesNothing)
{
    const QImage image = flat(100, 100, qRgb(1, 2, 3));
    AnnotationDocument document = renderedDocumentFor(image);
    Background background = plainBackground(qRgb(255, 255, 255));
    // The canvas would be 20100 pixels on each side, about 404 million in all. The render has to
    // return nothing instead of trying to allocate that.
    background.padding = 10000;
    document.background = background;
    EXPECT_FALSE(DocumentRenderer::render(document, image));
    background.aspectRatio = AspectRatio { 1000000, 1 };
    // With the padding gone, the extreme aspect ratio is the only thing left that can push the
    // canvas over the limit.
    background.padding = 0;
    document.background = background;
    EXPECT_FALSE(DocumentRenderer::render(document, image));
}

TEST(DocumentRenderer, RendersFillingEveryPoolThreadFinishAndAgree)
{
    // Saves run the render on the shared pool, whose threads also paint a render's bands: with every thread busy
    // rendering, each render must still finish, painting its bands itself, with the same pixels as alone.
    const QImage image = sample(400, 900);
    AnnotationDocument document = renderedDocumentFor(image,
        { rendererAnnotation(AnnotationShape::rectangle(QRectF(20, 30, 300, 700)), { 0, 0.4, 1, 1 }, 9),
            rendererAnnotation(AnnotationShape::highlight({ QPointF(0, 100), QPointF(380, 820) }), { 1, 0.9, 0, 1 }, 20),
            label(0.5) });
    Background background = plainBackground(qRgb(30, 60, 90));
    background.shadow = BackgroundShadow { 14, QPointF(0, 9), 0.5 };
    document.background = background;
    // The reference is made before the other renders are queued, while this test has no work of
    // its own in the pool.
    const QImage alone = DocumentRenderer::render(document, image).value();

    QThreadPool* const pool = QThreadPool::globalInstance();
    QList<QFuture<std::optional<QImage>>> renders;
    // Two more renders than the pool has threads: each thread can be taken by a render, and some
    // still wait in the queue.
    for (int i = 0; i < pool->maxThreadCount() + 2; ++i)
        renders.append(QtConcurrent::run(pool, [&] { return DocumentRenderer::render(document, image); }));
    for (QFuture<std::optional<QImage>>& render : renders) {
        // Renders that waited for each other's threads would never finish, so such a fault shows
        // as a hang here and not as a failed comparison.
        render.waitForFinished();
        ASSERT_TRUE(render.result().has_value());
        EXPECT_EQ(*render.result(), alone);
    }
}

TEST(DocumentRenderer, ARenderIsTheSameWhateverTheNumberOfThreads)
{
    // Qt rounds a gradient and a smoothly scaled image by the first row of the painter's device, so the rows a render
    // is cut into must not depend on the machine.
    const QImage image = sample(900, 700);
    // Blur, pixelation and the gradient fill are the parts most sensitive to where a band begins.
    // The strokes and the label cross large parts of the image, so they run through several bands.
    AnnotationDocument document = renderedDocumentFor(image,
        { rendererAnnotation(AnnotationShape::blur(QRectF(100, 80, 300, 400))),
            rendererAnnotation(AnnotationShape::pixelate(QRectF(500, 300, 250, 300))),
            rendererAnnotation(AnnotationShape::highlight({ QPointF(50, 600), QPointF(850, 120) }), { 1, 0.9, 0, 1 }, 30),
            rendererAnnotation(AnnotationShape::ellipse(QRectF(200, 150, 500, 420)), { 0.2, 0.6, 1, 0.7 }, 7),
            rendererAnnotation(AnnotationShape::arrow(QPointF(30, 690), QPointF(880, 10)), { 1, 0, 0, 1 }, 9),
            rendererAnnotation(AnnotationShape::counter(QPointF(450, 350), 7, 30)), label(1) });
    Background background;
    background.fill = BackgroundFill::gradient(BackgroundPresets::gradients().first());
    background.padding = 48;
    background.cornerRadius = 14;
    background.shadow = BackgroundShadow { 20, QPointF(0, 8), 0.4 };
    document.background = background;

    QThreadPool* const pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its thread count is remembered and put
    // back at the end; later tests would otherwise run with the last count tried here.
    const int threads = pool->maxThreadCount();
    std::optional<QImage> first;
    // The last count is at least 8, so many threads are also tried on a small machine. The render
    // with one thread comes first and is the reference for the others.
    for (const int count : { 1, 2, 3, std::max(threads, 8) }) {
        pool->setMaxThreadCount(count);
        const auto rendered = DocumentRenderer::render(document, image);
        ASSERT_TRUE(rendered) << count;
        if (!first)
            first = rendered;
        else
            EXPECT_TRUE(*rendered == *first) << count << " threads";
    }
    pool->setMaxThreadCount(threads);
}

/*
 * Checks how text is cut into lines, measured and placed, both for free text blocks and for the
 * numbers inside counter discs. The parameterised tests run once per font, so they compare
 * measures with each other or with the font's own metrics rather than with fixed glyph widths. The
 * pinned family is state shared by the whole process: the fixture sets and clears it around each
 * test, and the one test without the fixture does so itself.
 */
#include "ZevizuZur/AnnotationShape.h"
#include "ZevizuZur/CounterLayout.h"
#include "ZevizuZur/TextLayout.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

/// Every layout rule must hold with the font fontconfig gives for the system font and with DejaVu pinned.
class TextLayouts : public testing::TestWithParam<std::optional<QString>> {
protected:
    // A parameter of nullopt pins nothing, which leaves the system font. The pin outlasts the test
    // object, so TearDown must clear it or the next test would measure with this one's font.
    void SetUp() override { EditorFont::pinFamily(GetParam()); }
    void TearDown() override { EditorFont::pinFamily(std::nullopt); }
};

} // namespace

// Test names may hold only letters, digits and underscores, so each parameter gets a written name
// instead of its printed value.
INSTANTIATE_TEST_SUITE_P(Fonts, TextLayouts, testing::Values(std::nullopt, std::optional<QString>(QStringLiteral("DejaVu Sans"))),
    [](const auto& info) { return info.param ? std::string("DejaVuPinned") : std::string("SystemFont"); });

TEST_P(TextLayouts, SplitsLinesAndMeasuresBlocks)
{
    // "\r\n" counts as one break, while a lone "\r" and the Unicode line and paragraph separators
    // break too. Empty text is still one line, and a final break opens another, empty one.
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        { QStringLiteral("a\r\nb"), { "a", "b" } },
        { QStringLiteral("a\n\nb"), { "a", "", "b" } },
        { QStringLiteral("a\rb\u2028c\u2029d"), { "a", "b", "c", "d" } },
        { QString(), { "" } },
        { QStringLiteral("x\n"), { "x", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextLayout::splitLines(c.text), c.lines) << c.text.toStdString();

    const TextLayout two = TextLayout::make(QStringLiteral("Hello\r\nWorld wide"), 20);
    ASSERT_EQ(two.lines.size(), 2);
    EXPECT_GT(two.lineHeight, 20);
    // Line heights are whole pixels, so stacked lines do not drift off the pixel rows.
    EXPECT_EQ(two.lineHeight, std::ceil(two.lineHeight));
    EXPECT_EQ(two.height, 2 * two.lineHeight);
    // The baseline is rounded to a whole row as well: a line height of 24 with a descent of 4.7
    // would give 19.3, hence 19.
    EXPECT_EQ(two.baselineOffset, std::nearbyint(two.lineHeight - two.font.descent()));
    // The block rounds up the widest line, while the lines themselves keep their fractional
    // widths.
    EXPECT_EQ(two.width, std::ceil(std::max(two.lines[0].width, two.lines[1].width)));
    EXPECT_GT(two.lines[1].width, two.lines[0].width);
    EXPECT_GT(TextLayout::Line::make(QStringLiteral("ab  "), two.font).width,
        TextLayout::Line::make(QStringLiteral("ab"), two.font).width); // trailing spaces count

    const TextLayout empty = TextLayout::make(QString(), 20);
    ASSERT_EQ(empty.lines.size(), 1);
    EXPECT_EQ(empty.width, 0);
    const AnnotationShape emptyText = AnnotationShape::text({ { 10, 20 }, QString(), 20, TextStyle::plain });
    // The layout is 0 wide, but the shape's bounds are kept at least 1 wide.
    EXPECT_EQ(emptyText.bounds(), QRectF(10, 20, 1, empty.lineHeight));
    const AnnotationShape label = AnnotationShape::text({ { 10, 20 }, QString(), 20, TextStyle::background });
    // The background adds 8 on the left and right and 4 above and below: x is 10 - 8 = 2, y is 20
    // - 4 = 16, and the width is 1 + 2 * 8 = 17.
    EXPECT_EQ(label.bounds(), QRectF(2, 16, 17, empty.lineHeight + 8));
}

TEST_P(TextLayouts, FractionalSizesMeasureInProportionOnEveryDevice)
{
    const TextLayout::Line at10 = TextLayout::Line::make(QStringLiteral("Vantorelle 123"), EditorFont::bold(10));
    const TextLayout::Line atFraction = TextLayout::Line::make(QStringLiteral("Vantorelle 123"), EditorFont::bold(13.5));
    ASSERT_GT(at10.width, 0);
    // 13.5 / 10 = 1.35. The tight tolerance fails as soon as advances are rounded to whole pixels
    // at either size.
    EXPECT_NEAR(atFraction.width / at10.width, 1.35, 1e-9);
    const QList<QGlyphRun> runs = atFraction.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.first().rawFont().pixelSize(), 13.5);

    // The same glyphs land on the same pixels of a 72 dpi and of a 300 dpi image.
    const auto paint = [&](int dotsPerMeter) {
        QImage image(160, 30, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        for (const QGlyphRun& run : runs)
            painter.drawGlyphRun(QPointF(2, 20), run);
        painter.end();
        return image;
    };
    // 2835 dots per metre are 2835 * 0.0254 = 72 dpi, and 11811 are 300 dpi. Images compare by
    // their pixels, not by their resolution.
    EXPECT_EQ(paint(2835), paint(11811));

    EXPECT_EQ(TextLayout::make(QStringLiteral("x"), 0).height, 0);
    // NaN equals nothing, not even itself, so this holds only if the bad size was caught and did
    // not run through the sums.
    EXPECT_EQ(TextLayout::make(QStringLiteral("x"), std::nan("")).width, 0);
    EXPECT_TRUE(TextLayout::Line::make(QStringLiteral("x"), EditorFont::bold(-3)).glyphRuns().isEmpty());
}

TEST_P(TextLayouts, CounterNumbersFitTheirDiscAndSitCentred)
{
    const CounterLayout large = CounterLayout::make({ 100, 50 }, 1000, 20);
    // The disc is 1.6 times the size across: 20 * 1.6 = 32, so it starts at 100 - 16 = 84 and 50 -
    // 16 = 34.
    EXPECT_EQ(large.disc, QRectF(84, 34, 32, 32));
    // 23.04 is 0.72 of the disc's 32: a number too wide for that is scaled down to it.
    EXPECT_NEAR(large.line.width, 23.04, 0.05);

    const CounterLayout small = CounterLayout::make({ 100, 50 }, 7, 20);
    EXPECT_LT(small.line.width, 23.04);
    // A single digit fits as it is and keeps the plain scale of the size 20 font.
    EXPECT_EQ(small.line.scale, EditorFont::bold(20).factor());
    for (const CounterLayout& layout : { large, small }) {
        const QRectF glyphs = layout.line.outline().boundingRect().translated(layout.textOrigin);
        EXPECT_NEAR(glyphs.center().x(), 100, 1e-9);
        EXPECT_NEAR(glyphs.center().y(), 50, 1e-9);
        // An empty outline has no extent and would make the centre checks meaningless.
        EXPECT_LT(glyphs.top(), glyphs.bottom());
        EXPECT_TRUE(layout.disc.contains(glyphs));
    }
    // Laid out from the middle of its glyphs worked out beforehand (once per render), a counter comes out the same,
    // also when its number is set smaller to fit.
    for (const qint64 number : { qint64(1000), qint64(7) }) {
        const CounterLayout whole = CounterLayout::make({ 37.5, 12.25 }, number, 20);
        const CounterLayout known
            = CounterLayout::make({ 37.5, 12.25 }, number, 20, CounterLayout::glyphsMiddle(number, 20));
        EXPECT_EQ(known.textOrigin, whole.textOrigin);
        EXPECT_EQ(known.line.scale, whole.line.scale);
        EXPECT_EQ(known.disc, whole.disc);
    }
    EXPECT_EQ(CounterLayout::make({ 0, 0 }, 1, 12.5).disc.width(), 20);
    EXPECT_EQ(AnnotationShape::counter({ 100, 50 }, 1000, 20).bounds(), QRectF(84, 34, 32, 32));
}

TEST(TextLayout, ALineLaidOutAgainFollowsTheFamilyPinnedSince)
{
    // Lines are kept once laid out: one kept for another font must not come back.
    const QString text = QStringLiteral("iiiiWWWW");
    // Text and size stay the same throughout, so the family is all that can tell one kept line
    // from another.
    EditorFont::pinFamily(QStringLiteral("DejaVu Sans"));
    const double proportional = TextLayout::make(text, 30).width;
    EditorFont::pinFamily(QStringLiteral("DejaVu Sans Mono"));
    const double monospaced = TextLayout::make(text, 30).width;
    EditorFont::pinFamily(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(TextLayout::make(text, 30).width, proportional);
    EditorFont::pinFamily(std::nullopt);
    // Were both families equally wide here, the equality above would prove nothing.
    EXPECT_NE(monospaced, proportional);
}

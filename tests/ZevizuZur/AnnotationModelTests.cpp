/*
 * Checks how the annotation model behaves in memory: the order annotations are drawn in, how
 * counters are numbered, how named sizes and colours match, and when two documents are equal. The
 * helpers at the top build annotations that share one style and wrap them in an 800 by 600
 * document, so a test spells out just what it varies. Ids matter to the outcome: drawing order and
 * lookup are checked through them, and the text helper keeps its id fixed so that documents built
 * separately can be equal.
 */
#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/LineWidth.h"
#include "ZevizuZur/PaletteColor.h"
#include "ZevizuZur/TextSize.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const AnnotationStyle red { PaletteColor(PaletteColor::red).color(), 4 };

// A new id by default keeps the annotations of one document apart. Pass an id where two
// annotations must share one.
Annotation make(AnnotationShape shape, QUuid id = QUuid::createUuid())
{
    return { id, std::move(shape), red };
}

Annotation counter(qint64 number)
{
    return make(AnnotationShape::counter({ 10, 10 }, number, 20));
}

Annotation text(const QString& string)
{
    // With a random id here, two texts built apart would never be equal and the cases that expect
    // equality would fail.
    return make(AnnotationShape::text({ { 5, 5 }, string, 20, TextStyle::plain }), QUuid(0x1234, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

AnnotationDocument document(QList<Annotation> annotations, double scale = 2)
{
    return AnnotationDocument(QSizeF(800, 600), scale, std::nullopt, std::move(annotations));
}

} // namespace

TEST(AnnotationDocument, DrawsRedactionsThenHighlightsThenMarksEachInDocumentOrder)
{
    // The groups are interleaved: blur and pixelate stand at 1 and 4, the highlight at 2, the
    // rectangle and the text at 0 and 3. The result 1, 4, 2, 0, 3 shows both the order of the
    // groups and that each group keeps its document order.
    const QList<Annotation> annotations = {
        make(AnnotationShape::rectangle({ 0, 0, 10, 10 })),
        make(AnnotationShape::blur({ 0, 0, 10, 10 })),
        make(AnnotationShape::highlight(QList<QPointF> { { 1, 1 } })),
        text("a"),
        make(AnnotationShape::pixelate({ 0, 0, 10, 10 })),
    };
    const QList<Annotation> order = document(annotations).drawingOrder();
    ASSERT_EQ(order.size(), 5);
    EXPECT_EQ(order[0].id, annotations[1].id);
    EXPECT_EQ(order[1].id, annotations[4].id);
    EXPECT_EQ(order[2].id, annotations[2].id);
    EXPECT_EQ(order[3].id, annotations[0].id);
    EXPECT_EQ(order[4].id, annotations[3].id);
    EXPECT_TRUE(document({}).drawingOrder().isEmpty());
}

TEST(AnnotationDocument, NextCounterNumberIsOneAboveTheLargestPositiveAndSaturates)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // Zero and negative numbers count as if there were none, so { 0, -4 } gives 1. With the
    // largest qint64 already in use the answer stays there, because adding one would overflow.
    const struct {
        QList<qint64> numbers;
        qint64 expected;
    } cases[] = {
        { {}, 1 },
        { { 1, 2, 5 }, 6 },
        { { 5, 1, 2 }, 6 },
        { { 0, -4 }, 1 },
        { { -3 }, 1 },
        { { 3, largest - 1 }, largest },
        { { largest, 2 }, largest },
    };
    for (const auto& c : cases) {
        // A shape without a number comes first in every case and must not affect the answer.
        QList<Annotation> annotations { make(AnnotationShape::rectangle({ 0, 0, 1, 1 })) };
        for (qint64 n : c.numbers)
            annotations.append(counter(n));
        EXPECT_EQ(document(annotations).nextCounterNumber(), c.expected) << c.numbers.size();
    }
}

TEST(AnnotationDocument, LookupByIdTakesTheFirstOfDuplicates)
{
    const QUuid shared = QUuid::createUuid();
    const Annotation first = make(AnnotationShape::rectangle({ 0, 0, 1, 1 }), shared);
    // The kinds differ so that the result tells which of the two was found.
    const Annotation second = make(AnnotationShape::ellipse({ 0, 0, 1, 1 }), shared);
    const AnnotationDocument doc = document({ first, second });
    ASSERT_TRUE(doc.annotationWithID(shared));
    EXPECT_EQ(doc.annotationWithID(shared)->shape.kind(), AnnotationShape::Kind::rectangle);
    EXPECT_FALSE(doc.annotationWithID(QUuid::createUuid()));
}

TEST(AnnotationDocument, VisibleRectIsTheCropOrTheWholeImage)
{
    AnnotationDocument doc = document({});
    EXPECT_EQ(doc.visibleRect(), QRectF(0, 0, 800, 600));
    doc.crop = QRectF(10, 20, 30, 40);
    EXPECT_EQ(doc.visibleRect(), QRectF(10, 20, 30, 40));
}

TEST(NamedSizes, MatchWithinAHundredthAtTheScaleNeverBelowOne)
{
    // Medium is 4, so at scale 2 it stands for 8. A width of 7.995 is off by 0.005 and still
    // matches; 8.02 is off by 0.02 and does not.
    EXPECT_EQ(LineWidth::matching(8, 2), LineWidth(LineWidth::medium));
    EXPECT_EQ(LineWidth::matching(7.995, 2), LineWidth(LineWidth::medium));
    EXPECT_EQ(LineWidth::matching(8.02, 2), std::nullopt);
    // Scale 0.5 counts as 1, so thin stays 2 instead of shrinking to 1.
    EXPECT_EQ(LineWidth::matching(2, 0.5), LineWidth(LineWidth::thin));
    EXPECT_EQ(LineWidth::matchingHighlight(36, 2), LineWidth(LineWidth::medium));
    // A NaN scale counts as 1 too, which leaves the thick highlighter at 28; at scale 1.5 it is
    // 42.
    EXPECT_EQ(LineWidth::matchingHighlight(28, std::nan("")), LineWidth(LineWidth::thick));
    EXPECT_EQ(TextSize::matching(64, 2), TextSize(TextSize::large));
    EXPECT_EQ(TextSize::matching(20.02, 1), std::nullopt);
    EXPECT_EQ(TextSize(TextSize::medium).fontSize(2), 40);
    EXPECT_EQ(TextSize(TextSize::medium).fontSize(0.5), 20);
    EXPECT_EQ(LineWidth(LineWidth::thick).highlighterWidth(1.5), 42);
    // Raw values must match exactly: 3 lies between thin and medium and is neither, and colour
    // names are case-sensitive.
    EXPECT_EQ(LineWidth::fromRawValue(3), std::nullopt);
    EXPECT_EQ(LineWidth::fromRawValue(8), LineWidth(LineWidth::thick));
    EXPECT_EQ(TextSize::fromRawValue(16), std::nullopt);
    EXPECT_EQ(PaletteColor::fromRawValue(QStringLiteral("Red")), std::nullopt);
    EXPECT_EQ(PaletteColor::fromRawValue(QStringLiteral("purple")), PaletteColor(PaletteColor::purple));
    EXPECT_EQ(AnnotationLayer::fromRawValue(3), std::nullopt);
    EXPECT_LT(AnnotationLayer(AnnotationLayer::redaction), AnnotationLayer(AnnotationLayer::highlight));
}

TEST(AnnotationColor, ContrastingIsBlackOnLightColoursAndWhiteOnDarkOnes)
{
    const AnnotationColor black { 0, 0, 0, 1 };
    const AnnotationColor white { 1, 1, 1, 1 };
    for (PaletteColor color : PaletteColor::allCases()) {
        const bool light = color == PaletteColor::orange || color == PaletteColor::yellow
            || color == PaletteColor::green || color == PaletteColor::white;
        EXPECT_EQ(color.color().contrasting(), light ? black : white) << color.rawValue().toStdString();
    }
    // Alpha plays no part: fully transparent white still gets black.
    EXPECT_EQ(AnnotationColor(1, 1, 1, 0).contrasting(), black);
}

TEST(AnnotationColor, FromAnyQColorClampsRedGreenBlueButNotAlpha)
{
    // QColor keeps components outside 0 to 1 in an extended format, so 1.25 and -0.25 reach the
    // conversion unclamped. That format has reduced precision, hence the tolerance on green and
    // alpha.
    const auto extended = AnnotationColor::fromCGColor(QColor::fromRgbF(1.25f, 0.5f, -0.25f, 0.5f));
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->red, 1);
    EXPECT_EQ(extended->blue, 0);
    EXPECT_NEAR(extended->green, 0.5, 1e-3);
    EXPECT_NEAR(extended->alpha, 0.5, 1e-3);

    const auto fromHsv = AnnotationColor::fromCGColor(QColor::fromHsvF(0, 1, 1));
    ASSERT_TRUE(fromHsv);
    EXPECT_EQ(*fromHsv, AnnotationColor(1, 0, 0, 1));
    EXPECT_FALSE(AnnotationColor::fromCGColor(QColor()));

    // QColor::fromRgbF gives an invalid colour for an alpha outside 0 to 1, so the 3 has to become
    // 1 before painting.
    const QColor painted = AnnotationColor(0.2, 0.4, 0.6, 3).cgColor();
    EXPECT_TRUE(painted.isValid());
    EXPECT_EQ(painted.alphaF(), 1);
}

TEST(Equality, ComparesEveryNumberExactlyAndTextAsUnicode)
{
    const double nan = std::nan("");
    const auto withLineWidth = [](double width) {
        Annotation a = text("x");
        a.style.lineWidth = width;
        return AnnotationDocument(QSizeF(10, 10), 1, std::nullopt, { a });
    };
    const auto withCounter = [](qint64 number) { return document({ counter(number) }); };
    const auto withCrop = [](QRectF crop) { return AnnotationDocument(QSizeF(10, 10), 1, crop, {}); };
    const auto withText = [](const QString& s) { return document({ text(s) }); };

    // QRectF's own == is fuzzy and would call 5 and 5 + 1e-13 the same, so the crop needs an exact
    // comparison of its own, made after flipped sides are normalised. NaN equals nothing, hence
    // two documents with a NaN scale differ, while 0 and -0.0 are equal numbers.
    const struct {
        const char* name;
        AnnotationDocument a;
        AnnotationDocument b;
        bool equal;
    } cases[] = {
        { "line widths differ", withLineWidth(4), withLineWidth(8), false },
        { "numbers 1e-13 apart", withLineWidth(1), withLineWidth(1 + 1e-13), false },
        { "zero and minus zero", withLineWidth(0), withLineWidth(-0.0), true },
        { "counter numbers differ", withCounter(1), withCounter(2), false },
        { "scale NaN, built apart", document({}, nan), document({}, nan), false },
        { "crop 1e-13 apart", withCrop({ 0, 0, 5, 5 }), withCrop({ 0, 0, 5, 5 + 1e-13 }), false },
        { "crop stored flipped is the same rectangle", withCrop({ 5, 5, -5, -5 }), withCrop({ 0, 0, 5, 5 }), true },
        { "crop and no crop", withCrop({ 0, 0, 10, 10 }), AnnotationDocument(QSizeF(10, 10), 1, std::nullopt, {}), false },
        { "é precomposed and combining", withText(QStringLiteral("caf\u00e9")), withText(QStringLiteral("cafe\u0301")), true },
        { "different letters", withText(QStringLiteral("cafe")), withText(QStringLiteral("caf\u00e9")), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

TEST(Equality, CopiesShareTheirAnnotationsUntilOneChanges)
{
    // A NaN width makes this annotation unequal even to itself, so the two documents can only be
    // equal by sharing one list.
    Annotation strange = text("x");
    strange.style.lineWidth = std::nan("");
    const AnnotationDocument original = document({ strange });
    AnnotationDocument copy = original;
    EXPECT_EQ(copy.annotations.constData(), original.annotations.constData());
    // Sharers settle at once, even though a NaN element equals nothing.
    EXPECT_TRUE(copy == original);
    // Non-const access detaches the copy's list, though the value written is the same. The
    // elements are then compared one by one and the NaN decides.
    copy.annotations[0].style.lineWidth = std::nan("");
    EXPECT_NE(copy.annotations.constData(), original.annotations.constData());
    EXPECT_FALSE(copy == original);
}

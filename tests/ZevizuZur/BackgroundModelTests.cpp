/*
 * Checks backgrounds as plain numbers: which ones are valid, how a shadow level turns into blur,
 * offset and opacity, where content lands inside its padding, and where a gradient starts and
 * ends. Most tests are tables that start from a small helper-built background, change one thing
 * and compare the result with values worked out by hand. Lengths and layouts are compared exactly,
 * since the layout rounds to whole units, while values that pass through trigonometry get a
 * tolerance.
 */
#include "ZevizuZur/Background.h"
#include "ZevizuZur/BackgroundLayout.h"
#include "ZevizuZur/BackgroundPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

const double inf = std::numeric_limits<double>::infinity();

// Every stop is black, because only the locations and the angle matter to the checks.
BackgroundGradient gradient(QList<double> locations, double angle = 90)
{
    BackgroundGradient g;
    g.angle = angle;
    for (double location : locations)
        g.stops.append({ AnnotationColor(0, 0, 0, 1), location });
    return g;
}

// Passes every validity check, so a case that changes one member shows the effect of that member
// alone.
Background valid()
{
    Background b;
    b.fill = BackgroundFill::gradient(gradient({ 0, 1 }));
    b.padding = 10;
    b.cornerRadius = 4;
    b.shadow = BackgroundShadow::fromLevel(40, 1);
    return b;
}

// Corners and shadow are off by default, leaving padding and ratio to decide the layout.
Background layoutBackground(double padding, std::optional<AspectRatio> ratio, double corners = 0, double opacity = 0)
{
    Background b;
    b.padding = padding;
    b.aspectRatio = ratio;
    b.cornerRadius = corners;
    b.shadow.opacity = opacity;
    return b;
}

} // namespace

TEST(Background, ValidityChecksGradientsLengthsShadowAndRatioButNotColours)
{
    // A gradient needs two or more stops, with locations inside 0 to 1 that never fall; equal
    // neighbours are allowed and make a hard edge. Colour components have no range here, so a
    // solid fill of 2, -1, 7, 9 is valid.
    const struct {
        const char* name;
        std::function<void(Background&)> change;
        bool valid;
    } cases[] = {
        { "as built", [](Background&) {}, true },
        { "one stop", [](Background& b) { b.fill = BackgroundFill::gradient(gradient({ 0 })); }, false },
        { "stop at 1.2", [](Background& b) { b.fill = BackgroundFill::gradient(gradient({ 0, 1.2 })); }, false },
        { "locations decrease", [](Background& b) { b.fill = BackgroundFill::gradient(gradient({ 0.6, 0.4 })); }, false },
        { "equal neighbours", [](Background& b) { b.fill = BackgroundFill::gradient(gradient({ 0, 0.5, 0.5, 1 })); }, true },
        { "infinite angle", [](Background& b) { b.fill = BackgroundFill::gradient(gradient({ 0, 1 }, inf)); }, false },
        { "NaN location", [](Background& b) { b.fill = BackgroundFill::gradient(gradient({ 0, std::nan("") })); }, false },
        { "padding -1", [](Background& b) { b.padding = -1; }, false },
        { "corner radius NaN", [](Background& b) { b.cornerRadius = std::nan(""); }, false },
        { "infinite blur", [](Background& b) { b.shadow.blur = inf; }, false },
        { "opacity 1.5", [](Background& b) { b.shadow.opacity = 1.5; }, false },
        { "ratio 4:0", [](Background& b) { b.aspectRatio = AspectRatio { 4, 0 }; }, false },
        { "ratio 16:9", [](Background& b) { b.aspectRatio = AspectRatio { 16, 9 }; }, true },
        { "solid colour beyond 1", [](Background& b) { b.fill = BackgroundFill::solid({ 2, -1, 7, 9 }); }, true },
    };
    for (const auto& c : cases) {
        Background b = valid();
        c.change(b);
        EXPECT_EQ(b.isValid(), c.valid) << c.name;
    }
}

TEST(BackgroundShadow, LevelsAndShadowsConvertBothWays)
{
    // Level 100 stands for opacity 0.6, so level 40 gives 0.4 x 0.6 = 0.24. Blur and offset depend
    // on the scale alone: 32 x 2 = 64 and 12 x 2 = 24.
    const BackgroundShadow doubled = BackgroundShadow::fromLevel(40, 2);
    EXPECT_EQ(doubled.blur, 64);
    EXPECT_EQ(doubled.offset, QPointF(0, 24));
    EXPECT_DOUBLE_EQ(doubled.opacity, 0.24);
    // Level 150 is cut to 100 and scale 0.5 is raised to 1, which leaves blur 32 and offset 12.
    const BackgroundShadow capped = BackgroundShadow::fromLevel(150, 0.5);
    EXPECT_EQ(capped.blur, 32);
    EXPECT_EQ(capped.offset, QPointF(0, 12));
    EXPECT_DOUBLE_EQ(capped.opacity, 0.6);
    EXPECT_EQ(BackgroundShadow::fromLevel(-5, 1).opacity, 0);

    const struct {
        double opacity;
        qint64 level;
    } levels[] = { { 0.24, 40 }, { 0.9, 100 }, { 0, 0 }, { -0.3, 0 }, { std::nan(""), 0 }, { inf, 100 } };
    // Going back, 0.24 / 0.6 gives 40. Results are held to 0 to 100, so 0.9 and infinity give 100,
    // and NaN gives 0.
    for (const auto& l : levels) {
        BackgroundShadow shadow;
        shadow.opacity = l.opacity;
        EXPECT_EQ(shadow.level(), l.level) << l.opacity;
    }
    // The opacities are not exact in binary, so a conversion back that cut off the fraction could
    // land one level too low.
    for (qint64 level = 0; level <= 100; ++level)
        EXPECT_EQ(BackgroundShadow::fromLevel(level, 1).level(), level);
}

TEST(BackgroundLayout, PadsCentresAndWidensToTheRatio)
{
    // Padding is rounded first and added on both sides, then one side grows to meet the ratio. For
    // "square", 100 by 50 becomes 120 by 70, then 120 by 120; the extra 50 is halved, so the
    // content starts at 10 + 25 = 35. For 16:9, 100 x 16 / 9 = 177.8 rounds to 178 and leaves 39
    // on the left. An extra of 1 halves to 0, so the content stays at the left edge.
    const struct {
        const char* name;
        Background background;
        double w, h;
        QSizeF size;
        QPointF origin;
    } cases[] = {
        { "padding only", layoutBackground(10, std::nullopt), 100, 50, { 120, 70 }, { 10, 10 } },
        { "square", layoutBackground(10, AspectRatio::square), 100, 50, { 120, 120 }, { 10, 35 } },
        { "16:9 widens", layoutBackground(0, AspectRatio { 16, 9 }), 100, 100, { 178, 100 }, { 39, 0 } },
        { "padding 12.5 is 13", layoutBackground(12.5, std::nullopt), 10, 10, { 36, 36 }, { 13, 13 } },
        { "padding -3 is 0", layoutBackground(-3, std::nullopt), 10, 10, { 10, 10 }, { 0, 0 } },
        { "odd extra unit goes right", layoutBackground(0, AspectRatio { 101, 100 }), 100, 100, { 101, 100 }, { 0, 0 } },
        { "ratio 0:1 ignored", layoutBackground(5, AspectRatio { 0, 1 }), 10, 10, { 20, 20 }, { 5, 5 } },
        { "empty content keeps no ratio", layoutBackground(0, AspectRatio::square), 0, 10, { 0, 10 }, { 0, 0 } },
    };
    for (const auto& c : cases) {
        const BackgroundLayout layout = BackgroundLayout::make(c.background, false, c.w, c.h);
        EXPECT_EQ(layout.size, c.size) << c.name;
        EXPECT_EQ(layout.contentRect, QRectF(c.origin, QSizeF(c.w, c.h))) << c.name;
    }
}

TEST(BackgroundLayout, ClampsCornersAndDropsShadowForTransparentContent)
{
    // The radius cannot exceed half the shorter side: 50 is cut to 40 / 2 = 20.
    const BackgroundLayout rounded = BackgroundLayout::make(layoutBackground(0, std::nullopt, 50, 0.5), false, 40, 80);
    EXPECT_EQ(rounded.cornerRadius, 20);
    ASSERT_TRUE(rounded.shadow);
    EXPECT_EQ(rounded.shadow->opacity, 0.5);

    // The same background with the transparent flag set loses both its rounding and its shadow.
    const BackgroundLayout transparent = BackgroundLayout::make(layoutBackground(0, std::nullopt, 50, 0.5), true, 40, 80);
    EXPECT_EQ(transparent.cornerRadius, 0);
    EXPECT_FALSE(transparent.shadow);

    const BackgroundLayout noShadow = BackgroundLayout::make(layoutBackground(0, std::nullopt, 8, 0), false, 40, 80);
    EXPECT_EQ(noShadow.cornerRadius, 8);
    EXPECT_FALSE(noShadow.shadow);
    EXPECT_EQ(BackgroundLayout::make(layoutBackground(0, std::nullopt, -4, 0), false, 40, 80).cornerRadius, 0);
}

TEST(BackgroundGradient, EndPointsRunAcrossTheRectangleAtTheAngle)
{
    // Angle 0 points up and angles grow clockwise, with y running down. At 135 degrees the line
    // through the centre (100, 50) reaches 75 each way on both axes, from (25, -25) to (175, 125).
    // Its ends lie outside the rectangle so that the end colours fall exactly on the corners.
    const QRectF rect(0, 0, 200, 100);
    const struct {
        double angle;
        QPointF start, end;
    } cases[] = {
        { 0, { 100, 100 }, { 100, 0 } },
        { 90, { 0, 50 }, { 200, 50 } },
        { 180, { 100, 0 }, { 100, 100 } },
        { 135, { 25, -25 }, { 175, 125 } },
    };
    for (const auto& c : cases) {
        const auto [start, end] = BackgroundGradient::endPoints(rect, c.angle);
        EXPECT_NEAR(start.x(), c.start.x(), 1e-9) << c.angle;
        EXPECT_NEAR(start.y(), c.start.y(), 1e-9) << c.angle;
        EXPECT_NEAR(end.x(), c.end.x(), 1e-9) << c.angle;
        EXPECT_NEAR(end.y(), c.end.y(), 1e-9) << c.angle;
    }
}

TEST(BackgroundGradient, EvenlySpacedStopsAndTheTwelvePresets)
{
    const AnnotationColor c(0, 0, 0, 1);
    const auto locations = [](const BackgroundGradient& g) {
        QList<double> result;
        for (const auto& stop : g.stops)
            result.append(stop.location);
        return result;
    };
    // Stop i of n sits at i / (n - 1). A single stop would divide by zero, so it is placed at 0,
    // and the gradient is then not valid.
    EXPECT_EQ(locations(BackgroundGradient::evenlySpaced({ c, c, c }, 0)), (QList<double> { 0, 0.5, 1 }));
    EXPECT_EQ(locations(BackgroundGradient::evenlySpaced({ c, c }, 0)), (QList<double> { 0, 1 }));
    EXPECT_EQ(locations(BackgroundGradient::evenlySpaced({ c }, 0)), (QList<double> { 0 }));
    EXPECT_FALSE(BackgroundGradient::evenlySpaced({ c }, 0).isValid());
    EXPECT_TRUE(BackgroundGradient::evenlySpaced({}, 7).stops.isEmpty());

    const QList<BackgroundGradient>& presets = BackgroundPresets::gradients();
    // Must stop the test on failure, because index 11 is read below.
    ASSERT_EQ(presets.size(), 12);
    EXPECT_EQ(presets.first().stops.first().color, AnnotationColor(79.0 / 255, 123.0 / 255, 1, 1));
    EXPECT_EQ(presets.first().angle, 135);
    EXPECT_EQ(locations(presets[1]), (QList<double> { 0, 0.5, 1 }));
    EXPECT_EQ(presets[3].angle, 160);
    EXPECT_EQ(presets[11].stops.last().color, AnnotationColor(0x3A / 255.0, 0x3D / 255.0, 0x46 / 255.0, 1));
    for (const BackgroundGradient& preset : presets)
        EXPECT_TRUE(preset.isValid());
    // Equal gradients must hash alike, or lookups in a QHash would miss them.
    EXPECT_EQ(qHash(presets[0]), qHash(BackgroundGradient(presets[0])));
    EXPECT_NE(qHash(presets[0]), qHash(presets[2]));
}

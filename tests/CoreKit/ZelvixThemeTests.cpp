/*
 * Checks the theme's colours: the pairs that change with the appearance, the fixed ones, and the
 * choice of appearance from a palette. Colours are compared as exact channel values, and accessors
 * are compared by address to prove that they share one object.
 */
#include "CoreKit/ZelvixTheme.h"

#include <gtest/gtest.h>

using namespace ZelvixTheme;

TEST(ZelvixTheme, DynamicColoursResolvePerAppearance)
{
    struct Case {
        const DynamicColor& color;
        const char* name;
        QRgb light, dark;
    };
    // The values are plain RGB without alpha. onAccent crosses the other pairs: it takes the light
    // surface value in light and the light accent value in dark, so it stands out from the accent
    // in both.
    const Case cases[] = {
        { accentNSColor(), "ZelvixAccent", 0x1B3149, 0xE2B77F },
        { surfaceNSColor(), "ZelvixSurface", 0xF5F1EB, 0x252B33 },
        { canvasNSColor(), "ZelvixCanvas", 0xE2DDD5, 0x19212B },
        { onAccent(), "ZelvixOnAccent", 0xF5F1EB, 0x1B3149 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.name(), QLatin1String(c.name));
        // qRgb adds full alpha, which the table leaves out: 0x1B3149 becomes 0xFF1B3149 and can
        // equal rgba.
        EXPECT_EQ(c.color.resolved(Appearance::dark).rgba(), qRgb(qRed(c.dark), qGreen(c.dark), qBlue(c.dark)));
        EXPECT_EQ(c.color.resolved(Appearance::light).rgba(), qRgb(qRed(c.light), qGreen(c.light), qBlue(c.light)));
        // An appearance that matches neither name falls back to the light value.
        EXPECT_EQ(c.color.resolved(std::nullopt), c.color.resolved(Appearance::light));
        EXPECT_EQ(c.color.resolved(Appearance::dark).alphaF(), 1.0f);
    }
}

TEST(ZelvixTheme, PaletteGivesTheAppearance)
{
    // Window and text are set far apart, 30 under 230 and 240 under 20, so the expected appearance
    // is clear from either role.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    EXPECT_EQ(accent().resolved(dark).rgb(), qRgb(0xE2, 0xB7, 0x7F));
    EXPECT_EQ(accent().resolved(light).rgb(), qRgb(0x1B, 0x31, 0x49));
}

TEST(ZelvixTheme, FixedColoursAndSharedObjects)
{
    // rgb leaves out the alpha, so the next line checks it separately. In 8 bits 0.96 would become
    // 245/255, about 0.9608, and miss the tolerance.
    EXPECT_EQ(navy().rgb(), qRgb(27, 49, 73));
    EXPECT_NEAR(navy().alphaF(), 0.96, 1e-4); // QColor keeps 16 bits per component
    EXPECT_EQ(cream().rgba(), qRgba(245, 241, 235, 255));
    EXPECT_EQ(gold().rgba(), qRgba(226, 183, 127, 255));

    // Each member hands out one object; the UI member of a pair is the very widget colour.
    EXPECT_EQ(&accent(), &accentNSColor());
    EXPECT_EQ(&surface(), &surfaceNSColor());
    EXPECT_EQ(&navy(), &navyNSColor());
    EXPECT_EQ(&cream(), &creamNSColor());
    EXPECT_EQ(&gold(), &goldNSColor());
    // This one has no widget twin, so two calls are compared to show that no new object is made.
    EXPECT_EQ(&onAccent(), &onAccent());

    EXPECT_TRUE(prefersIncreasedContrast(ColorSchemeContrast::increased));
    EXPECT_FALSE(prefersIncreasedContrast(ColorSchemeContrast::standard));
}

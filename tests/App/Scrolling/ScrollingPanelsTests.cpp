/*
 * Exercises the placement, texts, buttons, accessibility and redraw rule of the two floating
 * panels shown beside a captured area. The placement tests feed plain rectangles to pure
 * functions, while the others build a panel with an explicit display list, so positions don't
 * depend on the machine's screen. A panel's state is then driven through its update call, and the
 * test reads the resulting widgets back. Default locale and theme environment are process-wide, so
 * the tests that rely on them set them first.
 */
#include "App/Scrolling/ScrollingPanels.h"

#include <QAccessible>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace Placement = ScrollingPanelPlacement;
using Status = ScrollingBarPanel::Status;

TEST(ScrollingPanels, BarPlacement)
{
    const QList<QRectF> display { QRectF(0, 0, 1440, 900) };
    struct Case {
        const char* name;
        QRectF area;
        QList<QRectF> displays;
        QRectF expected;
    };
    // The bar is 480 by 44, sits 10 points off the area and keeps 4 points from the display's
    // edges. An area 742 high ends at 842, and 842 + 10 + 44 = 896 just meets the limit of 900 -
    // 4. One point more misses it, so the bar moves inside, to 843 - 10 - 44 = 789. On a display
    // 400 wide both side limits can't hold: the right one gives 400 - 4 - 480 = -84 and overrides
    // the left one's 4.
    const Case cases[] = {
        { "below, centred", QRectF(400, 100, 600, 500), display, QRectF(460, 610, 480, 44) },
        { "inside when the display has no room below", QRectF(400, 100, 600, 743), display, QRectF(460, 789, 480, 44) },
        { "just enough room below", QRectF(400, 100, 600, 742), display, QRectF(460, 852, 480, 44) },
        { "4 points from the left edge", QRectF(0, 100, 200, 300), display, QRectF(4, 410, 480, 44) },
        { "4 points from the right edge", QRectF(1300, 100, 140, 300), display, QRectF(956, 410, 480, 44) },
        { "narrow area: centred under it", QRectF(600, 100, 100, 300), display, QRectF(410, 410, 480, 44) },
        { "display narrower than the bar: the right side wins", QRectF(10, 10, 100, 100), { QRectF(0, 0, 400, 600) },
            QRectF(-84, 120, 480, 44) },
        { "the display that holds the centre", QRectF(1500, 100, 300, 300), { QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1000, 500) },
            QRectF(1440 + 4, 410, 480, 44) },
        { "no display: the area itself", QRectF(100, 100, 600, 300), {}, QRectF(160, 346, 480, 44) },
        // A centre on the edge between two displays belongs to the one that starts there, also when it is listed
        // second.
        { "centre on the right edge: the display to the right", QRectF(1340, 100, 200, 300),
            { QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1000, 900) }, QRectF(1440 + 4, 410, 480, 44) },
        { "centre on the bottom edge: the display below", QRectF(400, 800, 600, 200),
            { QRectF(0, 0, 1440, 900), QRectF(0, 900, 1440, 900) }, QRectF(460, 1010, 480, 44) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Placement::barRect(c.area, c.displays), c.expected) << c.name;
}

TEST(ScrollingPanels, PreviewPlacement)
{
    const QList<QRectF> display { QRectF(0, 0, 1440, 900) };
    struct Case {
        const char* name;
        QRectF area;
        QRectF expected;
    };
    // The preview is 120 wide and tries the right side, then the left, then the inside. An area
    // ending at 1440 has no room to its right, so x is 800 - 10 - 120 = 670. With the full width
    // taken it is 1440 - 10 - 120 = 1310. Height follows the area but is cut to the display less 4
    // points at both ends: 900 - 8 = 892.
    const Case cases[] = {
        { "to the right", QRectF(100, 100, 600, 500), QRectF(710, 100, 120, 500) },
        { "to the left at the display's right edge", QRectF(800, 100, 640, 500), QRectF(670, 100, 120, 500) },
        { "inside along the right edge of a full-width area", QRectF(0, 100, 1440, 500), QRectF(1310, 100, 120, 500) },
        { "taller than the display", QRectF(100, -50, 600, 1200), QRectF(710, 4, 120, 892) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Placement::previewRect(c.area, display), c.expected) << c.name;
}

TEST(ScrollingPanels, BarTextsAndButtons)
{
    // Pins the grouping separator, so "2,480" below doesn't depend on the machine's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ScrollingBarPanel::text(0, Status::following), QStringLiteral("Scroll down"));
    EXPECT_EQ(ScrollingBarPanel::text(2480, Status::following), QStringLiteral("2,480 px tall"));
    // The status outranks the height: the same 2480 that reads as a size while following gives way
    // to an instruction here.
    EXPECT_EQ(ScrollingBarPanel::text(2480, Status::stuck), QStringLiteral("Scroll further back up"));
    EXPECT_EQ(ScrollingBarPanel::text(0, Status::starting), QStringLiteral("Getting ready…"));
    int done = 0, cancelled = 0, auto_ = 0;
    // The callbacks hold references to the counters, which are therefore declared before the bar
    // and outlive it.
    ScrollingBarPanel bar(
        QRectF(100, 100, 600, 400), [&] { ++done; }, [&] { ++cancelled; }, [&] { ++auto_; }, { QRectF(0, 0, 1440, 900) });
    bar.panel()->orderFront();
    EXPECT_EQ(bar.panel()->globalFrame(), QRectF(160, 510, 480, 44));
    // Showing the bar must not take activation from the window being captured.
    EXPECT_FALSE(bar.panel()->isActiveWindow());
    for (Status status : { Status::following, Status::lost, Status::stuck, Status::recovered, Status::autoScrolling,
             Status::needsAccessibility, Status::doesNotScroll, Status::starting }) {
        bar.update(10, status);
        // Compared with the panel's own rule, so this checks that the button obeys it, not which
        // statuses offer auto-scroll.
        EXPECT_EQ(bar.autoScrollButton()->isVisible(), ScrollingBarPanel::offersAutoScroll(status)) << int(status);
        EXPECT_TRUE(bar.cancelButton()->isVisible());
        // Until the capture has its first frame there is nothing to keep.
        EXPECT_EQ(bar.doneButton()->isVisible(), status != Status::starting) << int(status);
    }
    // The loop ended in starting, where Done is hidden; following brings it back before the
    // clicks.
    bar.update(0, Status::following);
    QTest::mouseClick(bar.doneButton(), Qt::LeftButton);
    QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(bar.autoScrollButton(), Qt::LeftButton);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(auto_, 1);
    // Increased contrast borders the plain buttons only.
    bar.setContrast(ZelvixTheme::ColorSchemeContrast::increased);
    EXPECT_TRUE(bar.cancelButton()->style.hasBorder());
    EXPECT_TRUE(bar.autoScrollButton()->style.hasBorder());
    EXPECT_FALSE(bar.doneButton()->style.hasBorder());
}

TEST(ScrollingPanels, TheBarReadsTheDesktopsContrastSettingAsThePreviewCardsDo)
{
    const QByteArray previous = qgetenv("GTK_THEME");
    // Runs on every way out of the test, so the high contrast theme doesn't reach later tests.
    const auto restore = qScopeGuard([&] { qputenv("GTK_THEME", previous); });
    for (const auto& [theme, increased] : { std::pair { "Adwaita", false }, std::pair { "HighContrast", true } }) {
        qputenv("GTK_THEME", theme);
        // Built anew after the variable is set and without a setContrast call, so the borders can
        // come only from the environment. Nothing is clicked, hence the empty callbacks.
        ScrollingBarPanel bar(QRectF(100, 100, 600, 400), {}, {}, {}, { QRectF(0, 0, 1440, 900) });
        EXPECT_EQ(bar.cancelButton()->style.hasBorder(), increased) << theme;
        EXPECT_EQ(bar.autoScrollButton()->style.hasBorder(), increased) << theme;
        EXPECT_FALSE(bar.doneButton()->style.hasBorder()) << theme;
    }
}

TEST(ScrollingPanels, AssistiveTechnologyReadsTheStatusAndButtonsButNotTheSymbolOrThePreview)
{
    ScrollingBarPanel bar(QRectF(100, 100, 600, 400), {}, {}, {}, { QRectF(0, 0, 1440, 900) });
    ScrollingPreviewPanel preview(QRectF(100, 100, 600, 400), { QRectF(0, 0, 1440, 900) });
    bar.panel()->orderFront();
    preview.panel()->orderFront();
    bar.update(2480, Status::following);
    for (QWidget* hidden : { static_cast<QWidget*>(bar.symbolLabel()), static_cast<QWidget*>(preview.panel()) }) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(hidden);
        // An interface must exist even for hidden elements: they are silenced by state, role, name
        // and child count, not by being absent.
        ASSERT_TRUE(element);
        EXPECT_TRUE(element->state().invisible) << hidden->objectName().toStdString();
        EXPECT_EQ(element->role(), QAccessible::NoRole);
        EXPECT_TRUE(element->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(element->childCount(), 0);
    }
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(bar.statusText());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Name), bar.text());
    EXPECT_FALSE(status->state().invisible);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar.doneButton())->role(), QAccessible::Button);
    // A growing height does not jiggle: every digit takes the same room.
    const QFontMetricsF digits(bar.statusText()->font());
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_DOUBLE_EQ(digits.horizontalAdvance(QLatin1Char(digit)), digits.horizontalAdvance(QLatin1Char('0')));
}

TEST(ScrollingPanels, PreviewRedrawsOnlyForANewImageAndPassesClicks)
{
    ScrollingPreviewPanel preview(QRectF(100, 100, 600, 400), { QRectF(0, 0, 1440, 900) });
    EXPECT_TRUE(preview.panel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The attribute above covers event delivery within Qt; this flag asks the window system to
    // pass input to whatever lies beneath.
    EXPECT_TRUE(preview.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    QImage image(12, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    preview.update(image);
    // A deep copy has its own buffer and cache key, so the count stays at 1 only if the pixels are
    // compared.
    QImage same = image.copy();
    preview.update(same);
    EXPECT_EQ(preview.redraws(), 1);
    // One changed pixel must be enough for a redraw. Writing detaches this image first, so a copy
    // held elsewhere keeps its red pixel.
    same.setPixel(0, 0, qRgb(0, 0, 0));
    preview.update(same);
    EXPECT_EQ(preview.redraws(), 2);
}

/*
 * Checks which windows are read from the system's list, which can be picked with the pointer and
 * which are left out of a capture. The helpers build one plain window, as a dictionary or as a
 * value, and each case changes the detail under test. Reading comes first, then the picker's
 * filter and its choice under a point, then the exclusion policy. Picker and policy both depend on
 * the program's own process ID and on the window levels, which the tests share.
 */
#include "CaptureKit/OnScreenWindow.h"
#include "CaptureKit/WindowExclusionPolicy.h"
#include "CaptureKit/WindowPicker.h"
#include "Platform/Screen/WindowList.h"

#include <gtest/gtest.h>

namespace {

// Differs from 7, the owner that the helpers and cases use for another program.
constexpr qint32 ownPID = 4242;
const WindowLevels levels = WindowLevels::current();

// Builds an entry with the four required keys. Alpha is left out because it is optional, and tests
// that need it add it themselves.
QVariantMap dictionary(qint64 number, qint64 layer, qint64 pid, QRectF bounds)
{
    using namespace Screen;
    return {
        { WindowKeys::number, number },
        { WindowKeys::layer, layer },
        { WindowKeys::ownerPID, pid },
        { WindowKeys::bounds,
            QVariantMap { { "X", bounds.x() }, { "Y", bounds.y() }, { "Width", bounds.width() },
                { "Height", bounds.height() } } },
    };
}

// The defaults describe a window that can be picked: layer 0, another program's process and fully
// opaque. A case then states just what it changes.
OnScreenWindow window(quint32 id, QRectF frame, int layer = 0, qint32 pid = 7, double alpha = 1.0)
{
    return OnScreenWindow { id, frame, layer, pid, alpha };
}

} // namespace

TEST(OnScreenWindow, ReadsDictionariesAndSkipsIncompleteOnes)
{
    using namespace Screen;
    auto full = dictionary(12, 0, 7, QRectF(1, 2, 30, 40));
    const auto parsed = OnScreenWindow::fromDictionary(full);
    ASSERT_TRUE(parsed);
    // The dictionary has no alpha, and the window it is compared with has 1.0, so a missing alpha
    // counts as opaque.
    EXPECT_EQ(*parsed, window(12, QRectF(1, 2, 30, 40)));

    full[WindowKeys::alpha] = 0.5;
    EXPECT_EQ(OnScreenWindow::fromDictionary(full)->alpha, 0.5);
    // An alpha of the wrong type is treated like a missing one. The required keys are stricter:
    // the wrong type there drops the window.
    full[WindowKeys::alpha] = QStringLiteral("opaque");
    EXPECT_EQ(OnScreenWindow::fromDictionary(full)->alpha, 1.0);

    struct Case {
        const char* name;
        QString key;
        QVariant value; // invalid = remove
    };
    // The window number is kept in 32 unsigned bits. 1 << 33 would be cut to 0 and -1 would wrap
    // to a huge number, so both are refused instead of naming some other window.
    const QList<Case> broken = {
        { "no bounds", WindowKeys::bounds, {} },
        { "no layer", WindowKeys::layer, {} },
        { "no number", WindowKeys::number, {} },
        { "no owner", WindowKeys::ownerPID, {} },
        { "layer of the wrong type", WindowKeys::layer, QStringLiteral("0") },
        { "bounds without a height", WindowKeys::bounds, QVariantMap { { "X", 0 }, { "Y", 0 }, { "Width", 5 } } },
        { "number wider than 32 bits", WindowKeys::number, qint64(1) << 33 },
        { "negative number", WindowKeys::number, -1 },
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        // Built again for each case, so that just one key is broken at a time.
        auto d = dictionary(12, 0, 7, QRectF(1, 2, 30, 40));
        if (c.value.isValid())
            d[c.key] = c.value;
        else
            d.remove(c.key);
        EXPECT_FALSE(OnScreenWindow::fromDictionary(d));
    }
}

TEST(WindowPicker, KeepsOnlyPickableWindows)
{
    const QRectF frame(0, 0, 100, 100);
    struct Case {
        const char* name;
        OnScreenWindow candidate;
        bool shareable;
        QSet<quint32> included;
        bool kept;
    };
    // A window is kept if it is shareable, visible, at or above the normal level but below the
    // dock, and at least 16 wide and 16 high. 15 x 200 fails on its width although its area is far
    // larger than that of 16 x 16. The program's own windows are dropped unless their ID is
    // listed, and listing 5 does nothing for window 6.
    const QList<Case> cases = {
        { "ordinary window", window(1, frame), true, {}, true },
        { "floating window", window(2, frame, 3), true, {}, true },
        { "not shareable", window(3, frame), false, {}, false },
        { "own window", window(4, frame, 0, ownPID), true, {}, false },
        { "own window listed as included (a pin)", window(5, frame, 3, ownPID), true, { 5 }, true },
        { "own window, another one included", window(6, frame, 0, ownPID), true, { 5 }, false },
        { "below normal", window(7, frame, levels.normal - 1), true, {}, false },
        { "at the dock level", window(8, frame, levels.dock), true, {}, false },
        { "above the dock", window(9, frame, 101), true, {}, false },
        { "transparent", window(10, frame, 0, 7, 0.0), true, {}, false },
        { "15 x 200", window(11, QRectF(0, 0, 15, 200)), true, {}, false },
        { "exactly 16 x 16", window(12, QRectF(0, 0, 16, 16)), true, {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The set holds the candidate's ID or nothing, which is how a case marks its window as
        // shareable or not.
        const QSet<quint32> shareable = c.shareable ? QSet<quint32> { c.candidate.id } : QSet<quint32> {};
        const WindowPicker picker({ c.candidate }, shareable, ownPID, c.included, levels);
        EXPECT_EQ(picker.windows.size(), c.kept ? 1 : 0);
    }
}

TEST(WindowPicker, FrontmostWindowUnderThePointWins)
{
    // The list runs from front to back. Window 1 covers 50 to 150 and window 2 covers 0 to 100 on
    // both axes, so both contain (60, 60) and the first listed wins.
    const WindowPicker picker({ window(1, QRectF(50, 50, 100, 100)), window(2, QRectF(0, 0, 100, 100)) }, { 1, 2 },
        ownPID, {}, levels);
    ASSERT_EQ(picker.windows.size(), 2);
    EXPECT_EQ(picker.window(QPointF(60, 60))->id, 1u);
    EXPECT_EQ(picker.window(QPointF(10, 10))->id, 2u);
    EXPECT_EQ(picker.window(QPointF(100, 10)), std::nullopt); // window 2's right edge is outside it
    // Window 1 ends at 150: 149.9 is still inside it, 150 no longer.
    EXPECT_EQ(picker.window(QPointF(149.9, 149.9))->id, 1u);
    EXPECT_EQ(picker.window(QPointF(150, 60)), std::nullopt);
}

TEST(WindowExclusionPolicy, LeavesOutOwnWindowsIconsAndWidgets)
{
    const QString finder = WindowExclusionPolicy::finderBundleID;
    const QString widgets = WindowExclusionPolicy::widgetsBundleID;
    struct Case {
        const char* name;
        CaptureOptions options;
        WindowInfo window;
        bool excluded;
    };
    // Turns both hide switches on and lists no own window. The cases that use it show what stays
    // in spite of that.
    const CaptureOptions hideAll { true, true, {} };
    // An own window is excluded by its process ID, whatever the switches say, unless it is listed.
    // Icons need both the owner and the desktop icon level, so a file browser window at the normal
    // level stays. Widgets are hidden below the normal level and stay at it. A window without an
    // owning application stays even at the icon level.
    const QList<Case> cases = {
        { "own window, nothing included", {}, { 1, 0, std::nullopt, ownPID }, true },
        { "own window, everything else hidden", hideAll, { 1, 0, QStringLiteral("x"), ownPID }, true },
        { "own window listed as included", { false, false, { 1 } }, { 1, 0, std::nullopt, ownPID }, false },
        { "another program's window", hideAll, { 2, 0, QStringLiteral("org.gnome.Nautilus"), 7 }, false },
        { "no owning application", hideAll, { 3, levels.desktopIcon, std::nullopt, std::nullopt }, false },
        { "desktop icons hidden", hideAll, { 4, levels.desktopIcon, finder, 7 }, true },
        { "file browser window at normal level stays", hideAll, { 5, levels.normal, finder, 7 }, false },
        { "desktop icons kept", {}, { 6, levels.desktopIcon, finder, 7 }, false },
        { "widgets below normal hidden", hideAll, { 7, levels.normal - 1, widgets, 7 }, true },
        { "widgets at normal stay", hideAll, { 8, levels.normal, widgets, 7 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowExclusionPolicy policy { c.options, ownPID, levels };
        EXPECT_EQ(policy.excludes(c.window), c.excluded);
    }
}

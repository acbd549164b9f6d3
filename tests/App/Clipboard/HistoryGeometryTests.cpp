// Where the history panel and its preview go, in screen space (y up), and HistoryChoice's log names.
#include "App/Clipboard/HistoryGeometry.h"

#include "ClipboardKit/ClipboardEntry.h"

#include <gtest/gtest.h>

using namespace HistoryGeometry;

namespace {

// A 1440 × 900 main display with a 25-point top bar, and a 1920 × 1080 display to its right.
const ScreenFrames mainDisplay { QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875) };
const ScreenFrames rightDisplay { QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080) };

} // namespace

TEST(HistoryGeometry, keepOnScreenMovesAndShrinksOntoTheRightScreen)
{
    struct Case {
        const char* what;
        QRectF frame;
        QRectF expected;
    };
    const Case cases[] = {
        { "inside stays", QRectF(100, 100, 420, 480), QRectF(100, 100, 420, 480) },
        { "off every screen goes to the main one", QRectF(-5000, 3000, 420, 480), QRectF(0, 395, 420, 480) },
        { "taller than the screen is shrunk to its bottom", QRectF(50, 200, 420, 2000), QRectF(50, 0, 420, 875) },
        { "mostly on the right display goes there", QRectF(1340, 100, 420, 480), QRectF(1440, 100, 420, 480) },
        { "mostly on the main display goes there", QRectF(1200, 100, 420, 480), QRectF(1020, 100, 420, 480) },
        { "equal parts go to the display listed first", QRectF(1230, 100, 420, 480), QRectF(1020, 100, 420, 480) },
        { "under the top bar is pushed down", QRectF(10, 800, 420, 480), QRectF(10, 395, 420, 480) },
    };
    for (const Case& c : cases) {
        const auto placed = keepOnScreen(c.frame, { mainDisplay, rightDisplay }, mainDisplay);
        ASSERT_TRUE(placed.has_value()) << c.what;
        EXPECT_EQ(*placed, c.expected) << c.what;
    }
    EXPECT_EQ(keepOnScreen(QRectF(9000, 9000, 420, 480), {}, mainDisplay), QRectF(1020, 395, 420, 480));
    EXPECT_FALSE(keepOnScreen(QRectF(0, 0, 420, 480), {}, std::nullopt).has_value());
}

TEST(HistoryGeometry, previewSizeFollowsTheContent)
{
    auto image = [](std::optional<qint64> w, std::optional<qint64> h) {
        ClipboardEntry entry;
        entry.kind = ClipboardKind::image;
        entry.pixelWidth = w;
        entry.pixelHeight = h;
        return entry;
    };
    EXPECT_EQ(previewSize(PreviewContentKind::image, image(400, 200)), QSizeF(240, 156));
    EXPECT_EQ(previewSize(PreviewContentKind::image, image(4000, 1000)), QSizeF(560, 176));
    EXPECT_EQ(previewSize(PreviewContentKind::image, image(800, 600)), QSizeF(400, 336));
    EXPECT_EQ(previewSize(PreviewContentKind::image, image(std::nullopt, 600)), QSizeF(560, 460));
    EXPECT_EQ(previewSize(PreviewContentKind::image, image(0, 600)), QSizeF(560, 460));
    EXPECT_EQ(previewSize(PreviewContentKind::text, ClipboardEntry()), QSizeF(480, 400));
    EXPECT_EQ(previewSize(PreviewContentKind::files, ClipboardEntry()), QSizeF(460, 400));
    EXPECT_EQ(previewSize(PreviewContentKind::none, ClipboardEntry()), QSizeF(480, 400));
}

TEST(HistoryGeometry, placePreviewBesideThePanel)
{
    const QList<ScreenFrames> screens { mainDisplay };
    // Room on the right: 8 points to the right, tops level.
    EXPECT_EQ(placePreview(QRectF(100, 300, 420, 480), QSizeF(480, 400), screens, mainDisplay),
        QRectF(528, 380, 480, 400));
    // Near the right edge: on the left, 8 points away.
    EXPECT_EQ(placePreview(QRectF(1000, 300, 420, 480), QSizeF(480, 400), screens, mainDisplay),
        QRectF(512, 380, 480, 400));
    // Fits on neither side: pushed inside, over the panel.
    EXPECT_EQ(placePreview(QRectF(300, 300, 900, 480), QSizeF(480, 400), screens, mainDisplay),
        QRectF(0, 380, 480, 400));
    // Low on the screen: raised to the visible bottom.
    EXPECT_EQ(placePreview(QRectF(100, 0, 420, 300), QSizeF(480, 400), screens, mainDisplay),
        QRectF(528, 0, 480, 400));
    // Larger than the visible frame: keeps its size and ends at the right and top edges.
    EXPECT_EQ(placePreview(QRectF(100, 0, 420, 300), QSizeF(1500, 1000), screens, mainDisplay),
        QRectF(-60, -125, 1500, 1000));
    // No screen touches the panel: the main screen's visible frame.
    EXPECT_EQ(placePreview(QRectF(5000, 5000, 420, 480), QSizeF(480, 400), screens, mainDisplay),
        QRectF(960, 475, 480, 400));
}

TEST(HistoryGeometry, choiceCaseNames)
{
    EXPECT_STREQ(caseName(HistoryChoice::paste), "paste");
    EXPECT_STREQ(caseName(HistoryChoice::copy), "copy");
    EXPECT_STREQ(caseName(HistoryChoice::pastePlainText), "pastePlainText");
}

#include "PostCaptureKit/PreviewLayout.h"

#include <gtest/gtest.h>

TEST(PreviewLayout, CardFitCentresAndNeverEnlarges)
{
    struct Case {
        double width, height, scale;
        QRectF image;
    };
    const Case cases[] = {
        { 2880, 1800, 2, QRectF(0, 3, 240, 150) }, // offset 2.5 rounds away from zero
        { 1000, 2000, 1, QRectF(81, 0, 78, 155) }, // drawn width 77.5 becomes 78
        { 3024, 1964, 2, QRectF(1, 0, 239, 155) },
        { 100, 50, 2, QRectF(95, 65, 50, 25) }, // small: not enlarged
        { 500, 300, 0.5, QRectF(0, 6, 240, 144) }, // a scale below 1 keeps pixels as points
        { 0, 300, 2, QRectF() },
        { 300, 0, 1, QRectF() },
    };
    const PreviewLayout layout;
    for (const Case& c : cases) {
        const PreviewLayout::Card card = layout.card(c.width, c.height, c.scale);
        EXPECT_EQ(card.size, QSizeF(240, 155)) << c.width << "x" << c.height;
        EXPECT_EQ(card.image, c.image) << c.width << "x" << c.height << " @" << c.scale;
    }
}

TEST(PreviewLayout, StackGrowsUpwardFromTheCornerUntilTheTopMargin)
{
    const std::vector<QSizeF> six(6, QSizeF(240, 155));
    struct Case {
        std::vector<QSizeF> sizes;
        QRectF visible;
        qint64 maxCount;
        std::vector<double> ys;
    };
    const Case cases[] = {
        { six, QRectF(0, 0, 1440, 875), 5, { 16, 183, 350, 517, 684 } },
        { six, QRectF(0, 0, 1440, 600), 5, { 16, 183, 350 } }, // a fourth would reach 672, above 584
        { { QSizeF(240, 900) }, QRectF(0, 0, 1440, 600), 5, { 16 } }, // the first always gets a frame
        { {}, QRectF(0, 0, 1440, 875), 5, {} },
        { six, QRectF(0, 0, 1440, 875), 0, {} },
        // A top exactly at maxY - margin is placed: 16 + 155 = 171 + 16 = 187.
        { { QSizeF(240, 155), QSizeF(240, 155) }, QRectF(0, 0, 1440, 354), 5, { 16, 183 } },
    };
    for (const Case& c : cases) {
        PreviewLayout layout;
        layout.maxCount = c.maxCount;
        const std::vector<QRectF> frames = layout.stackFrames(c.sizes, c.visible);
        ASSERT_EQ(frames.size(), c.ys.size()) << c.visible.height();
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].x(), c.visible.right() - 16 - c.sizes[i].width());
            EXPECT_EQ(frames[i].y(), c.ys[i]);
            EXPECT_EQ(frames[i].size(), c.sizes[i]);
        }
    }
    // A visible frame that does not start at the origin (a second display, a bottom panel).
    const std::vector<QRectF> moved = PreviewLayout().stackFrames({ QSizeF(240, 155) }, QRectF(1440, 40, 1920, 1000));
    EXPECT_EQ(moved.at(0), QRectF(1440 + 1920 - 16 - 240, 56, 240, 155));
}

TEST(PreviewLayout, NoticeStandsInTheCornerOrLeftOfTheCard)
{
    const PreviewLayout layout;
    const QRectF visible(0, 0, 1440, 875);
    EXPECT_EQ(layout.noticeFrame(QSizeF(292, 70), visible, std::nullopt), QRectF(1440 - 16 - 292, 16, 292, 70));
    EXPECT_EQ(layout.noticeFrame(QSizeF(292, 70), visible, QRectF(1184, 16, 240, 155)),
        QRectF(1184 - 12 - 292, 16, 292, 70));
    // Beside a card near the left edge the notice is pinned at the margin (and may overlap the card).
    EXPECT_EQ(layout.noticeFrame(QSizeF(292, 70), visible, QRectF(100, 40, 240, 155)), QRectF(16, 40, 292, 70));
    EXPECT_EQ(PreviewLayout(), PreviewLayout());
}

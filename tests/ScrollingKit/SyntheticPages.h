#pragma once

#include "ScrollingKit/PixelFrame.h"
#include "ScrollingKit/RowSignatures.h"

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Generated pages for the stitching tests, and frames of them as a scrolling window would show them.
namespace Synthetic {

/// Blue, green, red.
struct Colour {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};

/// Lines of text-like glyphs on a light background, with a line-number gutter that makes every row unique.
PixelFrame textPage(int width, int height, uint32_t seed);
/// Dense random ink, as a side bar full of text looks to the column checks.
PixelFrame inkNoise(int width, int height, uint32_t seed);
/// Text-like lines that repeat every 24 rows, nothing else.
PixelFrame repeatingLines(int width, int height);
/// `count` lines of `lineHeight` rows that differ only in their number, as a terminal pager shows "Line 0001  the
/// quick brown fox…": the number's digits, then the same run of glyphs on every line.
PixelFrame numberedLines(int width, int count, int lineHeight);
/// `uniqueRows` rows of textPage, then repeatingLines.
PixelFrame uniqueThenRepeating(int width, int height, int uniqueRows);
/// A chat 320 pixels wide: six messages of their own, sixteen that are one message over and over, six more of
/// their own; every message 60 rows tall.
const PixelFrame& chatPage();
/// 272 pixels wide (16-pixel bins with 16 ignored columns): smooth rows that repeat every 24 rows, so they carry
/// no detail, with a block of 6 distinct rows every 40 rows.
PixelFrame repeatedRowsWithDistinctBlocks(int height);

/// A 16-pixel-wide grey frame whose bin b of row r is values[r][b] (each bin one column).
RowSignatures graySignatures(const std::vector<std::vector<uint8_t>>& values);

/// Rows from..<to.
PixelFrame rows(const PixelFrame& frame, int from, int to);
/// Frames of one width, top to bottom.
PixelFrame stack(const std::vector<PixelFrame>& frames);
/// Frames of one height, left to right.
PixelFrame besides(const PixelFrame& left, const PixelFrame& right);

/// What a window shows around the scrolling page.
struct Layout {
    /// Page rows in view.
    int viewRows = 200;
    std::optional<PixelFrame> header;
    std::optional<PixelFrame> footer;
    /// Left of the page, as tall as the frame.
    std::optional<PixelFrame> sideBar;
    /// A box drawn over the frame at a fixed place.
    std::optional<QRect> button;
    Colour buttonColour { 200, 90, 30 };
    /// A strip at the right edge that shows something else in every frame.
    int scrollBarWidth = 0;
    /// Every channel of every pixel moves by up to this much, differently in every frame.
    int noise = 0;
    /// Frames of odd index are this much brighter in the four leftmost 16-pixel bins.
    int oddFrameLift = 0;
    /// Columns over every row that show fresh random pairs in every frame, keeping the bins' means.
    std::optional<std::pair<int, int>> flickerColumns;
};

/// The frame showing page rows pageRow..<pageRow + viewRows; `index` numbers the frames of one capture.
PixelFrame frameAt(const PixelFrame& page, int pageRow, const Layout& layout, int index);

/// Empty when the two are alike within `tolerance` a channel (columns in `skip` left out), else where they differ.
std::string difference(const PixelFrame& actual, const PixelFrame& expected, int tolerance = 0,
    std::optional<ColumnRange> skip = std::nullopt);

} // namespace Synthetic

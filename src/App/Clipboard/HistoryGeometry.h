#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

struct ClipboardEntry;

/// What choosing a history entry does.
enum class HistoryChoice {
    /// Copy the entry back, then paste it into the app in front.
    paste,
    /// Copy it back only.
    copy,
    /// Copy it back as plain text, then paste it.
    pastePlainText,
};

/// "paste", "copy" or "pastePlainText", for log lines.
const char* caseName(HistoryChoice choice);

/// Where the history panel and its preview go. Every rectangle is in screen space (points, origin at the bottom
/// left of the main display, y up), so the rules read as the panels' placement is meant; `HistoryPanel` converts.
namespace HistoryGeometry {

/// One screen: its whole frame and the part windows may use (without panels and docks).
struct ScreenFrames {
    QRectF frame;
    QRectF visibleFrame;
};

/// What the preview shows, which is all its size depends on besides the entry.
enum class PreviewContentKind { none, image, text, files };

/// The frame that lies inside one screen's visible frame: the screen showing most of `frame` (the earlier one on a
/// tie), else the main one; moved in and, where too large, shrunk. None when there is no screen at all.
std::optional<QRectF> keepOnScreen(const QRectF& frame, const QList<ScreenFrames>& screens,
    const std::optional<ScreenFrames>& mainScreen);

/// The preview panel's size for its content: an image at two pixels per point, scaled down to fit 560 × 460,
/// at least 240 × 120, plus 36 for the detail line; fixed sizes for the rest.
QSizeF previewSize(PreviewContentKind content, const ClipboardEntry& entry);

/// The preview's frame beside the history panel's frame `panel`: to its right, 8 points away, or to its left when it
/// does not fit there; tops level; then pushed inside the visible frame of the first screen touching the panel.
QRectF placePreview(const QRectF& panel, const QSizeF& size, const QList<ScreenFrames>& screens,
    const std::optional<ScreenFrames>& mainScreen);

/// The screens Qt knows, in its order, and the main (primary) one, in screen space.
QList<ScreenFrames> currentScreens();
std::optional<ScreenFrames> currentMainScreen();

} // namespace HistoryGeometry

#pragma once

#include "ScrollingKit/PixelFrame.h"
#include "ScrollingKit/RowMatchOffsetEstimator.h"
#include "ScrollingKit/RowSignatures.h"

#include <QByteArray>
#include <QColorSpace>
#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/// The rows at the top and bottom of every frame that do not move: a fixed header and footer.
struct StaticBands {
    int top = 0;
    int bottom = 0;

    /// The leading rows that match between the two frames, and the trailing ones below them. With the page known
    /// to have `moved` by dy rows, a row that matches where the page took it better than in place is not fixed.
    static StaticBands detect(
        const RowSignatures& reference, const RowSignatures& current, std::optional<int> moved = std::nullopt);
    /// Row `row` of both has a mean absolute difference of at most 0.5 over all its bins.
    static bool rowsMatch(const RowSignatures& reference, const RowSignatures& current, int row);

    friend bool operator==(const StaticBands&, const StaticBands&) = default;
};

/// The stitching state of one scrolling capture: every frame is placed against the previous one by its row
/// signatures, the rows that scrolled into view are appended, up to a height limit, and parts of the area that do
/// not follow the scroll (side bars, floating buttons, a scroll bar) are tracked so the image can be repaired and
/// cropped. A plain value, used on one thread at a time.
class ScrollingSession {
public:
    /// What adding a frame did.
    struct Outcome {
        enum class Kind {
            /// The page moved down by dy (> 0) rows and the new rows were stitched.
            appended,
            /// The page moved up (dy < 0).
            scrolledBack,
            /// The frame could not be placed.
            rejected,
            /// The page should stand still and the frame was not taken (dy may be 0).
            heldStill,
            /// The frame became the first frame.
            started,
            /// The frame shows the same page position.
            noMovement,
            /// Appending would pass the height limit; nothing was stitched.
            limitReached,
        };

        Kind kind = Kind::started;
        /// For appended, scrolledBack and heldStill.
        int dy = 0;
        /// For rejected.
        OffsetRejection rejection = OffsetRejection::ambiguous;

        static Outcome appended(int dy) { return { Kind::appended, dy, {} }; }
        static Outcome scrolledBack(int dy) { return { Kind::scrolledBack, dy, {} }; }
        static Outcome rejected(OffsetRejection reason) { return { Kind::rejected, 0, reason }; }
        static Outcome heldStill(int dy) { return { Kind::heldStill, dy, {} }; }
        static Outcome started() { return { Kind::started, 0, {} }; }
        static Outcome noMovement() { return { Kind::noMovement, 0, {} }; }
        static Outcome limitReached() { return { Kind::limitReached, 0, {} }; }

        /// Equal by case and payload.
        friend bool operator==(const Outcome& a, const Outcome& b)
        {
            if (a.kind != b.kind)
                return false;
            switch (a.kind) {
            case Kind::appended:
            case Kind::scrolledBack:
            case Kind::heldStill:
                return a.dy == b.dy;
            case Kind::rejected:
                return a.rejection == b.rejection;
            default:
                return true;
            }
        }
    };

    /// A second opinion on every downward move: (reference frame, new frame, dy) → agreed.
    using CrossCheck = std::function<bool(const PixelFrame& reference, const PixelFrame& current, int dy)>;

    explicit ScrollingSession(CrossCheck crossCheck = {}, std::optional<int> maximumHeight = std::nullopt);

    /// Where the stitched image may not be the page, for the user: near which image row, and how.
    struct Doubt {
        enum class Kind {
            /// The last frames could not be placed: the page may go on below the image.
            endsEarly,
            /// A frame placed here does not show what the image shows there: rows may be missing or doubled.
            mismatch,
        };
        Kind kind = Kind::endsEarly;
        int row = 0;

        friend bool operator==(const Doubt&, const Doubt&) = default;
    };

    /// `seconds`, on any one clock, is when the frame was taken; frames without it are followed by the wheel and
    /// the picture alone.
    Outcome add(const PixelFrame& frame, std::optional<double> seconds = std::nullopt);
    /// A frame of one grey byte a pixel; width and height above 0 and width × height bytes, or the process stops.
    Outcome addGray(int width, int height, QByteArray bytes);
    /// The page has shown no change for a while: it rests where the wheel sent it. A frame that several places
    /// fit equally is placed where that is, when it is one of them: what that did, if anything.
    std::optional<Outcome> settled(std::optional<double> seconds = std::nullopt);

    /// Columns at the right edge left out of the signatures and bins (a scroll bar's place).
    void setIgnoredTrailingColumns(int columns) { m_ignoredTrailingColumns = columns; }
    int ignoredTrailingColumns() const { return m_ignoredTrailingColumns; }
    /// The preview's downscale factor; none keeps no preview.
    void setPreviewFactor(std::optional<int> factor) { m_previewFactor = factor; }
    /// The automatic scroller says the page should stand still now.
    void setExpectsStill(bool still) { m_expectsStill = still; }
    /// Wheel notches turned since the previous frame, forward positive. Where rows repeat (identical messages,
    /// table rows), several places fit a frame equally well: how far the notches scrolled decides between them.
    void noteWheel(int notches);
    /// Pixels one notch scrolls, learnt where the page came to rest or from frames that each show whole notches;
    /// none until then.
    std::optional<double> notchPixels() const;
    bool expectsStill() const { return m_expectsStill; }

    const RowMatchOffsetEstimator& estimator() const { return m_estimator; }
    /// Height of the stitched image in rows: 0 before the first frame.
    int height() const;
    /// Rows between the static bands; none until the bands are known.
    std::optional<int> regionHeight() const;
    /// Share of signature values that moved by more than the still tolerance since the reference.
    double lastChange() const { return m_lastChange; }
    std::optional<StaticBands> bands() const { return m_bands; }
    int acceptedFrames() const { return m_acceptedFrames; }
    const std::optional<OffsetDiagnosis>& lastDiagnosis() const { return m_lastDiagnosis; }
    /// Page rows stitched so far, and the page row at the reference frame's first band row.
    int committed() const { return m_committed; }
    int pageTop() const { return m_pageTop; }
    /// Bins that mostly do not follow the scroll, when some but not most do.
    const std::optional<std::vector<bool>>& stuckBins() const { return m_stuckBins; }
    /// The bins of the last estimate over changed bins, kept for later frames.
    const std::optional<std::vector<bool>>& movingBins() const { return m_movingBins; }

    /// The stitched rows so far, downscaled by the preview factor.
    std::optional<PixelFrame> previewFrame() const;
    /// The stitched image, cropped to the columns that scroll; none before the first frame.
    std::optional<PixelFrame> image() const;
    /// `image` as an RGB32 image in `colorSpace` (sRGB when invalid), made in one pass over the stitched rows.
    std::optional<QImage> makeImage(const QColorSpace& colorSpace) const;
    /// Frames that gave the image rows but whose rows the image does not show where they were placed.
    int mismatchedFrames() const;
    /// Where the image may not be the page: the first frame that does not match it, and an end the page went on
    /// past without being followed. Empty when every frame fits and the last frame was placed.
    std::vector<Doubt> doubts() const;

    /// The columns that scroll with the page, with a fixed side bar and a scroll bar at the right left out.
    ColumnRange columns() const;
    /// Refreshes the stitched rows the reference frame shows from it, once a row, away from elements that do not
    /// follow the scroll. For a page that has settled.
    void refreshVisibleRows();
    /// Per cell (row, bin), at bin + bins × row: a cell of the bin within 16 rows did not follow the scroll in
    /// at least three of its last four checks. All clear when the history does not fit bins × height.
    std::vector<bool> notFollowingMask(int bins, int height) const;
    /// The columns of each bin, as the signatures average them.
    std::vector<ColumnRange> binColumnRanges(int width, int bins) const;

private:
    /// Grey levels of a frame at the follow tracking's sample columns.
    struct SampledLevels {
        std::vector<int> columns;
        /// Per frame row, one level per sample column.
        std::vector<uint8_t> levels;
    };
    struct Furthest {
        PixelFrame frame;
        int pageTop;
    };
    /// What a frame that gave the image rows showed: the mean grey level of each row of its band.
    struct Fingerprint {
        int pageTop;
        int top;
        std::vector<uint8_t> rowLevels;
    };

    /// A frame with what was made of it: its signatures and grey levels.
    struct Reference {
        PixelFrame frame;
        RowSignatures signatures;
        /// The grey level of every pixel of a colour frame; empty for a grey frame, whose bytes are its levels.
        std::vector<uint8_t> luma;
    };
    /// A frame on its way to be placed, and the reference once it is.
    using Incoming = Reference;
    /// Where a frame goes, or why it cannot be placed.
    struct Placement {
        std::optional<int> dy;
        OffsetRejection rejection = OffsetRejection::ambiguous;
        /// Only one place fits its pixels (not a repeat of the rows chosen among others).
        bool unique = true;
        /// The places its pixels fit equally well, when the wheel must choose among them.
        std::vector<int> equals;
    };
    /// A frame that several places fit equally, kept until the page rests and the wheel tells where it is.
    struct Held {
        Incoming incoming;
        StaticBands bands;
        std::vector<int> equals;
    };

    Outcome place(Incoming incoming, const StaticBands& bands, int dy, bool unique);
    void takeAsReference(Incoming&& incoming, bool tracked);
    /// A frame not kept hands its grey levels' memory on to the next.
    void giveBack(Incoming&& incoming);
    /// Frames that do not show what the image shows where they were placed, and the first image row that differs.
    struct Mismatches {
        int frames = 0;
        std::optional<int> firstRow;
    };
    Mismatches mismatches() const;
    RowMatchOffsetEstimator::Estimation estimateOffset(const RowSignatures& current, int top, int bottom);
    /// Chooses among the places the signatures allow: by the pixels at full resolution, which tell near-identical
    /// rows apart, and among rows identical to the pixel by how far the wheel moved the page.
    Placement choose(
        const RowMatchOffsetEstimator::Estimation& estimation, const Incoming& incoming, int top, int bottom);
    /// Per candidate dy, the rows of the overlap whose pixels differ from the reference's beyond anti-aliasing:
    /// counting stops once a candidate has more than `enough`.
    int differingRows(const uint8_t* current, const std::vector<ColumnRange>& compared, int dy, int top, int end,
        int enough) const;
    /// Among places identical to the pixel: the one the wheel's notches single out, or none.
    std::optional<int> chooseByMotion(const std::vector<int>& equals, int reach, bool resting) const;
    /// Whether the page may have been carried past where a frame can be placed against the reference, for a move
    /// of dy within a band of `band` rows.
    bool mayBeOutOfReach(int band, int dy) const;
    /// Recent moves each showed whole notches: the page is drawn where the notches send it, not on its way.
    bool drawsWholeNotches() const;
    /// How far the page still goes beyond the reference, for the notches turned since it last rested where they
    /// sent it; none while a notch's length is not known.
    std::optional<double> owed() const;
    /// Rows from..<to of the reference hold enough detail that shows nowhere else in it (not a run of identical
    /// blocks), so a match over them places a frame without doubt.
    bool anchoredInReference(int from, int to);
    /// Bookkeeping of the wheel for a placed move: what the notches explain and what a notch's length is.
    void movedBy(int dy, bool unique);
    std::vector<uint8_t> rowLevels(const PixelFrame& frame, const uint8_t* grey, int from, int to) const;
    void appendRows(const PixelFrame& frame, int from, int to);
    void updatePreview();
    /// The grey levels of `frame`: `luma` for a colour frame, its own bytes for a grey one.
    static const uint8_t* grey(const PixelFrame& frame, const std::vector<uint8_t>& luma);
    void checkColumns(
        const uint8_t* reference, const uint8_t* current, int width, int height, int dy, int top, int bottom);
    void trackFollowing(
        const uint8_t* reference, const uint8_t* current, int width, int height, int bins, int dy, int top, int bottom);
    void repair(const PixelFrame& reference, int bins, int dy, int firstRow, int rowCount, int top, int bottom);
    void copyBinColumns(const PixelFrame& source, int sourceRow, ColumnRange columns, int contentRow);

    RowMatchOffsetEstimator m_estimator;
    CrossCheck m_crossCheck;
    std::optional<int> m_maximumHeight;
    int m_ignoredTrailingColumns = 0;
    std::optional<int> m_previewFactor;
    /// Per frame row and bin, the last four follow checks, newest in bit 0 (1: did not follow the scroll).
    std::vector<uint8_t> m_notFollowing;
    int m_refreshed = 0;
    bool m_expectsStill = false;
    std::optional<std::vector<bool>> m_stuckBins;
    std::optional<StaticBands> m_bands;
    int m_acceptedFrames = 0;
    std::optional<OffsetDiagnosis> m_lastDiagnosis;
    double m_lastChange = 1.0;
    std::optional<std::vector<bool>> m_movingBins;
    std::optional<PixelFrame> m_first;
    std::optional<Reference> m_reference;
    /// The grey levels of the frame being added, in a buffer that changes places with the reference's.
    std::vector<uint8_t> m_spareLuma;
    /// The follow tracking's samples of the reference (when valid) and of the frame being added.
    SampledLevels m_referenceSamples;
    SampledLevels m_currentSamples;
    bool m_referenceSamplesValid = false;
    int m_pageTop = 0;
    std::optional<Furthest> m_furthest;
    int m_committed = 0;
    /// Page rows 0..<committed, rows of width × bytes a pixel.
    QByteArray m_content;
    QByteArray m_previewBytes;
    int m_previewRows = 0;
    int m_columnChecks = 0;
    /// Notches turned since the reference and not yet seen to move the page (for pages drawn a notch at a time).
    int m_pendingNotches = 0;
    bool m_notchesSeen = false;
    /// Notches turned in all, and where the page last rested: those notches, and the page row it rested at.
    int m_wheelNotches = 0;
    int m_restNotches = 0;
    int m_restRow = 0;
    /// The page was seen at rest where the notches sent it, twice alike, so that a notch's length is known exactly.
    std::optional<double> m_notchPixels;
    /// A notch's length as the last rest showed it, until another confirms it.
    std::optional<double> m_restNotch;
    /// A notch's length as the last move that only one place fit showed it, until moves confirm it.
    std::optional<double> m_provisionalNotch;
    /// Of recent moves that only one place fit: how many showed whole notches, and how many showed a page caught
    /// between notches (a page that scrolls smoothly).
    int m_wholeNotchMoves = 0;
    int m_smoothMoves = 0;
    /// When the last frame came that followed notches turned, and whether notches came since the last frame.
    std::optional<double> m_lastNotchSeconds;
    bool m_notchesSinceFrame = false;
    std::optional<Held> m_held;
    /// Frames rejected since the reference was taken: the page may have moved past what the reference shows.
    int m_rejectedSinceReference = 0;
    /// Per row of the reference: the rows from it show elsewhere in it too. Made when first needed.
    std::optional<std::vector<bool>> m_referenceRepeats;
    std::vector<Fingerprint> m_fingerprints;
    std::vector<int32_t> m_changedCount;
    std::vector<int32_t> m_brokeCount;
};

#pragma once

#include "GIFKit/GIFLZW.h"
#include "GIFKit/GIFNearest.h"
#include "GIFKit/GIFPalette.h"
#include "GIFKit/GIFWriter.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// Turns full pictures, one per instant at a fixed frame rate, into an animated GIF file, small because it
/// remembers what it sent: only the rectangle around the pixels that changed is written, unchanged pixels inside
/// it turn transparent when that codes smaller, and a picture that changes nothing only lengthens the frame before.
///
/// A picture is width × height pixels of 4 bytes, blue, green, red, alpha (alpha ignored), rows top to bottom.
/// Call order: construct, one `add` or `repeatFrame` per instant, then `finish` or `cancel` once.
class GIFEncoder {
public:
    /// Creates the file (see GIFWriter). Throws GIFError for a size outside 1…65535 or a frame rate below 1,
    /// before anything exists, and Files::FileError when the file cannot be created.
    GIFEncoder(const QString& path, int width, int height, int frameRate);

    /// Consumes one instant with a new picture. Throws GIFError for a picture that is not width × height × 4
    /// bytes (nothing consumed), or the file system's error when writing the previous frame fails.
    void add(std::span<const std::uint8_t> picture);
    /// Consumes one instant whose picture is the very same as the previous one.
    void repeatFrame();
    /// Writes the last frame and the trailer, closes the file and returns the number of frames written.
    int finish();
    /// Closes the file without writing anything more; never fails. The caller removes the file.
    void cancel();

    /// The pixels whose 5 × 5 neighbourhood drifted, in some channel, by more than ⌊tolerance × 25⌋ in sum
    /// against the reference: slow drifts that no single pixel shows. One flag per pixel.
    static std::vector<std::uint8_t> changeMask(std::span<const std::uint8_t> picture,
        std::span<const std::uint8_t> reference, int width, int height, double tolerance);

private:
    struct Waiting {
        GIFPalette::Mapped mapped;
        /// The code stream measured for it, when it was measured.
        std::optional<std::vector<std::uint8_t>> codes;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::int64_t instant = 0;
    };

    void flush(std::int64_t now);
    std::vector<std::uint8_t> code(const GIFPalette::Mapped& candidate);
    /// The colour table the file shares between frames, made for the first picture.
    std::vector<GIFColor> sharedTable(std::span<const std::uint8_t> picture, const std::vector<GIFColor>& first);
    /// Maps the frame through the file's shared colour table instead of its own, when that codes smaller and
    /// shows it about as well; the frame's palette is then empty.
    void preferGlobalTable(std::span<const std::uint8_t> picture, int left, int top, int width, int height,
        GIFPalette::Mapped& frame, std::optional<std::vector<std::uint8_t>>& codes);

    GIFNearest m_nearest;
    GIFLZW m_sizer;
    std::optional<Waiting> m_waiting;
    std::int64_t m_instant = 0;
    int m_frameRate;
    int m_width;
    int m_height;
    // Allocated before the file is created, so that a picture too large for memory leaves no file behind.
    std::vector<std::uint8_t> m_reference;
    std::vector<std::uint8_t> m_emitted;
    std::vector<std::uint8_t> m_everything;
    GIFWriter m_writer;
};

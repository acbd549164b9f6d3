#pragma once

#include "GIFKit/GIFColor.h"
#include "GIFKit/GIFLZW.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

/// Writes an animated GIF89a file frame by frame: a logical screen, a loop that repeats forever, and for every
/// frame its own colour table or, when the encoder set one, the global table. Each frame is assembled in memory and
/// written with one write, so after every successful frame the file holds the header and every frame so far.
class GIFWriter {
public:
    /// Creates the file (a file or link already at `path` is an error, never emptied or followed) after checking
    /// the size; nothing is written until the first frame. Throws GIFError or Files::FileError.
    GIFWriter(const QString& path, int width, int height);
    ~GIFWriter();
    GIFWriter(const GIFWriter&) = delete;
    GIFWriter& operator=(const GIFWriter&) = delete;

    /// Appends one frame and writes it; an empty `palette` uses the global table. `delay` is in hundredths of a second,
    /// clamped to 0…65535. The frame must lie inside the screen and the first one must cover it (GIFError otherwise,
    /// with nothing appended). A failed write leaves the bytes buffered and the frame counted. `codes`, when given, is
    /// the indices' code stream as GIFLZW::encode gave it for this palette's minimum code size: coding is
    /// deterministic, so a caller that has already coded the indices spares the writer doing it again.
    void writeFrame(std::span<const std::uint8_t> indices, int left, int top, int width, int height,
        std::span<const GIFColor> palette, std::optional<std::uint8_t> transparent, std::int64_t delay,
        const std::vector<std::uint8_t>* codes = nullptr);
    /// Gives the file a global colour table, which frames written with an empty palette use. Only before the
    /// first frame, once (GIFError otherwise).
    void setGlobalTable(std::span<const GIFColor> palette);
    /// The global colour table's colours; empty without one.
    const std::vector<GIFColor>& globalTable() const { return m_global; }

    /// Trailer, write, close; each may fail with the file system's error (the file stays open when the write fails).
    void finish();
    /// Closes the file without anything more; never fails. The caller removes the incomplete file.
    void cancel();

    /// The number of frames appended so far.
    int frames() const { return m_frames; }

    /// Throws GIFError unless both sides lie in 1…65535, the most a GIF can describe.
    static void checkSize(std::int64_t width, std::int64_t height);
    /// The smallest b ≥ 1 with 2^b ≥ `count`: the colour table holds 2^b entries.
    static int tableBits(std::size_t count);
    /// The LZW minimum code size of a frame with `paletteSize` colours: max(2, b).
    static int minimumCodeSize(std::size_t paletteSize);

private:
    void flush();
    void appendLE16(int value);
    void close();

    int m_width;
    int m_height;
    QString m_path;
    int m_handle = -1;
    GIFLZW m_lzw;
    std::vector<std::uint8_t> m_buffer;
    std::vector<GIFColor> m_global;
    int m_frames = 0;
};

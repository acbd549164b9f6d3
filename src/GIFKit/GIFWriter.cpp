/*
 * Builds a GIF byte stream in a memory buffer and hands it to an exclusively created file. The
 * constructor queues the header and the loop block, an optional global colour table is spliced
 * into that queued header, and the first frame's write carries all of it out. Later frames follow
 * the same path: check, append, flush. Finishing adds the trailer and closes with error checking,
 * while cancelling or destruction merely closes the handle, with -1 marking one that is already
 * closed.
 */
#include "GIFKit/GIFWriter.h"

#include "GIFKit/GIFError.h"
#include "Platform/Files/FileOperations.h"

#include <algorithm>
#include <unistd.h>
#include <utility>

void GIFWriter::checkSize(std::int64_t width, std::int64_t height)
{
    constexpr std::int64_t maximumSide = 65535;
    if (width < 1 || width > maximumSide || height < 1 || height > maximumSide)
        throw GIFError::makeInvalidSize(width, height);
}

int GIFWriter::tableBits(std::size_t count)
{
    // Starts at 1 because the smallest table has two entries: 1 or 2 colours give 1, 5 give 3 (8
    // entries), 256 give 8.
    int bits = 1;
    while ((std::size_t(1) << bits) < count)
        ++bits;
    return bits;
}

int GIFWriter::minimumCodeSize(std::size_t paletteSize)
{
    // GIF's LZW has no code size below 2, so a two-colour frame has a 1-bit table but 2-bit
    // starting codes.
    return std::max(2, tableBits(paletteSize));
}

GIFWriter::GIFWriter(const QString& path, int width, int height)
    : m_width(width)
    , m_height(height)
    , m_path(path)
{
    // Checked before the file is created, so a bad size leaves nothing on disk.
    checkSize(width, height);
    m_handle = Files::openExclusive(path);
    const std::uint8_t header[] = { 'G', 'I', 'F', '8', '9', 'a' };
    m_buffer.assign(std::begin(header), std::end(header));
    appendLE16(width);
    appendLE16(height);
    const std::uint8_t screen[] = { 0x70, 0x00, 0x00 };
    m_buffer.insert(m_buffer.end(), std::begin(screen), std::end(screen));
    const std::uint8_t loop[]
        = { 0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00 };
    m_buffer.insert(m_buffer.end(), std::begin(loop), std::end(loop));
}

GIFWriter::~GIFWriter()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

void GIFWriter::appendLE16(int value)
{
    m_buffer.push_back(std::uint8_t(value & 0xFF));
    m_buffer.push_back(std::uint8_t((value >> 8) & 0xFF));
}

void GIFWriter::setGlobalTable(std::span<const GIFColor> palette)
{
    if (m_frames != 0 || !m_global.empty())
        throw GIFError::makeInvalidFrame("a global colour table after the first frame");
    if (palette.empty() || palette.size() > 256)
        throw GIFError::makeInvalidFrame("palette of " + std::to_string(palette.size()) + " colours");
    // The copy is kept because frames with an empty palette borrow it for their index range and
    // code size.
    m_global.assign(palette.begin(), palette.end());
    const int bits = tableBits(palette.size());
    // The header is still in the buffer: the screen descriptor's flags at offset 10, the table right after it.
    constexpr std::size_t screenFlags = 10;
    // The low three bits hold the table size as bits - 1, the top bit announces the table: 5
    // colours give 3 bits and 0xF2.
    m_buffer[screenFlags] = std::uint8_t(0xF0 + (bits - 1));
    std::vector<std::uint8_t> table;
    for (const GIFColor& colour : palette) {
        table.push_back(colour.r);
        table.push_back(colour.g);
        table.push_back(colour.b);
    }
    // The table must have exactly the announced size, so 5 colours (15 bytes) are padded with
    // black to 24.
    table.resize(3 * (std::size_t(1) << bits), 0x00);
    m_buffer.insert(m_buffer.begin() + std::ptrdiff_t(screenFlags + 3), table.begin(), table.end());
}

void GIFWriter::writeFrame(std::span<const std::uint8_t> indices, int left, int top, int width, int height,
    std::span<const GIFColor> palette, std::optional<std::uint8_t> transparent, std::int64_t delay,
    const std::vector<std::uint8_t>* codes)
{
    const bool global = palette.empty() && !m_global.empty();
    if (global)
        palette = m_global;
    // The sums are widened to 64 bits so that a large offset plus a side cannot overflow int and
    // pass. All checks come before the first append, which keeps a rejected frame out of the
    // buffer.
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || std::int64_t(left) + width > m_width
        || std::int64_t(top) + height > m_height)
        throw GIFError::makeInvalidFrame("rectangle outside the screen");
    if (std::int64_t(indices.size()) != std::int64_t(width) * height)
        throw GIFError::makeInvalidFrame("indices do not match the rectangle");
    if (palette.empty() || palette.size() > 256)
        throw GIFError::makeInvalidFrame("palette of " + std::to_string(palette.size()) + " colours");
    if (m_frames == 0 && (left != 0 || top != 0 || width != m_width || height != m_height))
        throw GIFError::makeInvalidFrame("the first frame must cover the screen");

    // Both flag values ask the viewer to leave this frame in place under the next; the lowest bit
    // says that the transparent index below counts.
    const std::uint8_t control[] = { 0x21, 0xF9, 0x04, std::uint8_t(transparent ? 0x05 : 0x04) };
    m_buffer.insert(m_buffer.end(), std::begin(control), std::end(control));
    appendLE16(int(std::clamp<std::int64_t>(delay, 0, 65535)));
    m_buffer.push_back(transparent.value_or(0));
    m_buffer.push_back(0x00);

    const int bits = tableBits(palette.size());
    m_buffer.push_back(0x2C);
    appendLE16(left);
    appendLE16(top);
    appendLE16(width);
    appendLE16(height);
    if (global) {
        m_buffer.push_back(0x00);
    } else {
        m_buffer.push_back(std::uint8_t(0x80 + (bits - 1)));
        for (const GIFColor& colour : palette) {
            m_buffer.push_back(colour.r);
            m_buffer.push_back(colour.g);
            m_buffer.push_back(colour.b);
        }
        m_buffer.insert(m_buffer.end(), 3 * ((std::size_t(1) << bits) - palette.size()), 0x00);
    }

    const int codeSize = minimumCodeSize(palette.size());
    m_buffer.push_back(std::uint8_t(codeSize));
    std::vector<std::uint8_t> coded;
    if (!codes) {
        coded = m_lzw.encode(indices, codeSize);
        codes = &coded;
    }
    // Room for the codes, one length byte per block and the terminator: 600 code bytes need 3 + 1
    // extra, and 600 / 255 + 2 is 4.
    m_buffer.reserve(m_buffer.size() + codes->size() + codes->size() / 255 + 2);
    // Image data travels in blocks of at most 255 bytes, each led by its length; 600 bytes become
    // 255, 255 and 90.
    for (std::size_t at = 0; at < codes->size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, codes->size() - at);
        m_buffer.push_back(std::uint8_t(length));
        m_buffer.insert(
            m_buffer.end(), codes->begin() + std::ptrdiff_t(at), codes->begin() + std::ptrdiff_t(at + length));
    }
    // A block of length zero ends the image data, so no block above may be empty.
    m_buffer.push_back(0x00);

    ++m_frames;
    flush();
}

void GIFWriter::flush()
{
    Files::writeAll(m_handle, reinterpret_cast<const char*>(m_buffer.data()), m_buffer.size(), m_path);
    // Reached only when the write succeeded; an exception leaves the bytes in the buffer.
    m_buffer.clear();
}

void GIFWriter::finish()
{
    m_buffer.push_back(0x3B);
    flush();
    // The handle is given up before closing, so if the close throws, the destructor does not close
    // the same descriptor again.
    const int handle = std::exchange(m_handle, -1);
    Files::closeChecked(handle, m_path);
}

void GIFWriter::cancel()
{
    if (m_handle >= 0)
        ::close(std::exchange(m_handle, -1));
    m_buffer.clear();
}

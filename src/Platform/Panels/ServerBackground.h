#pragma once

#include <QImage>
#include <QSize>

class QWindow;

namespace Panels {

/// Pixels in memory shared with the X server, which can show them as a window's background: the server then
/// repaints the window from them by itself, and the client keeps no buffer of its own for the window. The pixels
/// are 32 bits each (`QImage::Format_RGB32`), the layout of the 24- and 32-bit visuals of an X server on this
/// machine.
class SharedPixels {
public:
    SharedPixels() = default;
    /// Memory for `size` device pixels, mapped at once so that drawing into it takes no page fault per page. Made on
    /// any thread; null when the memory cannot be had.
    explicit SharedPixels(QSize size);
    ~SharedPixels();
    SharedPixels(SharedPixels&& other) noexcept;
    SharedPixels& operator=(SharedPixels&& other) noexcept;
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;

    bool isNull() const { return m_memory == nullptr; }
    QSize size() const { return m_size; }
    /// The pixels as an image to draw into; it must not outlive this.
    QImage image();
    int descriptor() const { return m_fd; }

private:
    void release();

    int m_fd = -1;
    void* m_memory = nullptr;
    size_t m_bytes = 0;
    QSize m_size;
};

/// Whether the X server can take shared pixels as a window background (MIT-SHM 1.2 with shared pixmaps). False off
/// X11. Asked on the GUI thread; the answer is kept.
bool sharedBackgroundsAvailable();

/// Makes `pixels` the background of `window`, whose size in device pixels it must have, and repaints the window
/// from it. The server holds on to the pixels: `pixels` may go right after. False off X11, for a window of a visual
/// other than 24- or 32-bit true colour, or when the server refuses; the caller then paints the window itself.
bool setSharedBackground(QWindow* window, const SharedPixels& pixels);

/// Takes the background off `window`, so that its own painting is what shows again.
void clearBackground(QWindow* window);

} // namespace Panels

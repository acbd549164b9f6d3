/*
 * Shares a block of memory with the X server and makes it a window's background. SharedPixels owns
 * the descriptor and the mapping, and callers draw through image(). setSharedBackground then
 * checks the window's pixel layout, attaches the descriptor as a segment, makes a pixmap on it and
 * gives that to the window. Whether the server supports this is asked once and remembered.
 */
#include "Platform/Panels/ServerBackground.h"

#include "Platform/X11/QtConnection.h"
#include "Platform/X11/X11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace Panels {
namespace {

/// The window's depth when its pixels are laid out as `QImage::Format_RGB32` (8 bits of red, green and blue in
/// a 32-bit word of the server's byte order, which is ours).
std::optional<uint8_t> rgb32Depth(xcb_connection_t* c, xcb_window_t window)
{
    const auto attributes = X11::reply(c, xcb_get_window_attributes(c, window), xcb_get_window_attributes_reply);
    const auto geometry = X11::reply(c, xcb_get_geometry(c, window), xcb_get_geometry_reply);
    if (!attributes || !geometry || (geometry->depth != 24 && geometry->depth != 32))
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // The server reads the pixels straight from memory and nothing converts them, so both sides
    // must agree on byte order.
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian)
        return std::nullopt;
    bool fourBytes = false;
    // A depth of 24 can be stored in 24 or 32 bits per pixel; rows of width * 4 bytes need the
    // latter.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        fourBytes |= f.data->depth == geometry->depth && f.data->bits_per_pixel == 32;
    if (!fourBytes)
        return std::nullopt;
    // The window's attributes name its visual only by id, so the masks are found by searching
    // every screen and depth.
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != attributes->visual)
                    continue;
                // These masks put red in bits 16 to 23 and blue in bits 0 to 7, as Format_RGB32
                // does; a visual with the two swapped is turned down.
                const bool rgb = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000
                    && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
                return rgb ? std::optional<uint8_t>(geometry->depth) : std::nullopt;
            }
        }
    }
    return std::nullopt;
}

} // namespace

SharedPixels::SharedPixels(QSize size)
{
    if (size.isEmpty())
        return;
    // Widened before multiplying, so large sizes do not overflow int. Rows have no padding: 200 x
    // 100 pixels take 80000 bytes.
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    const int fd = ::memfd_create("pin-pixels", MFD_CLOEXEC);
    if (fd < 0)
        return;
    // A new memfd has length zero, and touching mapped pages beyond the end of a file raises
    // SIGBUS.
    if (::ftruncate(fd, off_t(bytes)) != 0) {
        ::close(fd);
        return;
    }
    // Populated in one go: one call instead of a page fault for every 4 KB drawn.
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return;
    }
    // The members are set once every step has succeeded, so a failure on the way leaves a null
    // object that owns nothing.
    m_fd = fd;
    m_memory = memory;
    m_bytes = bytes;
    m_size = size;
}

SharedPixels::~SharedPixels()
{
    release();
}

SharedPixels::SharedPixels(SharedPixels&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_memory(std::exchange(other.m_memory, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
    , m_size(std::exchange(other.m_size, QSize()))
{
}

SharedPixels& SharedPixels::operator=(SharedPixels&& other) noexcept
{
    // Without this test, assigning an object to itself would release the very memory it is about
    // to take.
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_memory = std::exchange(other.m_memory, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
        m_size = std::exchange(other.m_size, QSize());
    }
    return *this;
}

void SharedPixels::release()
{
    if (m_memory)
        ::munmap(m_memory, m_bytes);
    if (m_fd >= 0)
        ::close(m_fd);
    // Back to the null state, so a second release, for instance from the destructor, does nothing.
    m_memory = nullptr;
    m_fd = -1;
    m_bytes = 0;
    m_size = QSize();
}

QImage SharedPixels::image()
{
    if (!m_memory)
        return {};
    // The image wraps the memory without copying or owning it, so what is drawn lands in the
    // shared pages.
    return QImage(static_cast<uchar*>(m_memory), m_size.width(), m_size.height(), qsizetype(m_size.width()) * 4,
        QImage::Format_RGB32);
}

bool sharedBackgroundsAvailable()
{
    // The first answer is kept even when it is false for want of a connection, so the first call
    // belongs after Qt has connected.
    static const bool available = [] {
        xcb_connection_t* c = X11::qtConnection();
        if (!c)
            return false;
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        if (!shm || !shm->present)
            return false;
        const auto version = X11::reply(c, xcb_shm_query_version(c), xcb_shm_query_version_reply);
        // Descriptor passing came with 1.2.
        return version && version->shared_pixmaps && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP
            && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
    }();
    return available;
}

bool setSharedBackground(QWindow* window, const SharedPixels& pixels)
{
    xcb_connection_t* c = X11::qtConnection();
    if (!c || !window || pixels.isNull() || !sharedBackgroundsAvailable())
        return false;
    const auto id = xcb_window_t(window->winId());
    const auto depth = rgb32Depth(c, id);
    if (!depth)
        return false;
    // The server takes its own copy of the descriptor and keeps the memory while a pixmap of it lives; the window's
    // background keeps the pixmap.
    const int fd = ::fcntl(pixels.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach_fd(c, segment, fd, 0); // xcb closes fd once sent
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // Checked, so this waits for the server's verdict. A failed attach shows up here too, since
    // the pixmap then names a segment the server does not know.
    const X11::Error error = X11::check(c,
        xcb_shm_create_pixmap_checked(
            c, pixmap, id, uint16_t(pixels.size().width()), uint16_t(pixels.size().height()), *depth, segment, 0));
    // Needed on both paths: the pixmap holds on to the memory by itself, and after an error the
    // segment is of no more use.
    xcb_shm_detach(c, segment);
    if (error) {
        xcb_flush(c);
        return false;
    }
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXMAP, &pixmap);
    // Gives up the id only; the order matters, as the window must refer to the pixmap before it is
    // freed.
    xcb_free_pixmap(c, pixmap);
    // A width and height of zero reach to the window's far edges. The server paints the new
    // background at once and, with exposures off, sends no Expose event.
    xcb_clear_area(c, 0, id, 0, 0, 0, 0);
    xcb_flush(c);
    return true;
}

void clearBackground(QWindow* window)
{
    xcb_connection_t* c = X11::qtConnection();
    if (!c || !window)
        return;
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    // With None the server stops painting a background; the old pixels stay visible until the
    // window is drawn again.
    xcb_change_window_attributes(c, xcb_window_t(window->winId()), XCB_CW_BACK_PIXMAP, &none);
    xcb_flush(c);
}

} // namespace Panels

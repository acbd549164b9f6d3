#include "Platform/Screen/ScreenStream.h"

#include "Platform/Media/HostClock.h"
#include "Platform/Memory/ZeroedPages.h"
#include "Platform/Screen/ScreenSource.h"
#include "Platform/Screen/X11Display.h"
#include "Platform/Screen/X11Monitors.h"
#include "Platform/Screen/X11Reconstruction.h"
#include "Platform/Screen/X11Reply.h"
#include "Platform/SystemLog/SystemLog.h"

#include "Platform/X11/X11ClientProcess.h"
#include "Platform/X11/X11Connection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Screen {

namespace {

using Nanoseconds = qint64;
constexpr Nanoseconds second = 1'000'000'000;
/// How often the displays are read again: removing a monitor (xrandr --delmonitor) sends no event.
constexpr Nanoseconds monitorCheckInterval = second;
/// How soon after a change of the window list it is read again (changes come in bursts).
constexpr Nanoseconds ringDuration = second * 2 / 5;
/// How long the first frame that leaves windows out waits for the window list and for the windows below ours to
/// draw again what the redirection filled from the screen. Past it, a window that never draws shows what was
/// over it rather than the stream stalling.
constexpr Nanoseconds longestExclusionWait = second;

const SystemLog::Logger& streamLog()
{
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("capture"));
    return logger;
}

Nanoseconds monotonicNow()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanoseconds(ts.tv_sec) * second + ts.tv_nsec;
}

/// A span as nanoseconds; zero for an invalid, negative or infinite one.
Nanoseconds span(const Media::MediaTime& time)
{
    const double seconds = time.seconds();
    if (!(seconds > 0) || !std::isfinite(seconds))
        return 0;
    return Nanoseconds(std::llround(std::min(seconds, 3600.0) * double(second)));
}

Nanoseconds nanoseconds(const Media::MediaTime& time)
{
    const double seconds = time.seconds();
    if (!(seconds > 0) || !std::isfinite(seconds))
        return second / 60;
    return std::max<Nanoseconds>(1, Nanoseconds(std::llround(seconds * double(second))));
}

/// Memory a frame is grabbed into: a shared-memory segment the X server writes to, or plain memory (a mapping of
/// its own, which goes back to the system with it) when the server cannot share. The stream lends it out with each
/// frame and grabs into it again once nobody holds it.
struct Segment {
    int shmid = -1;
    uchar* address = nullptr;
    size_t size = 0;
    xcb_shm_seg_t seg = 0;
    bool mapped = false;

    Segment() = default;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    ~Segment()
    {
        // The server lets go of its attachment when the stream's connection closes.
        if (shmid >= 0 && address)
            shmdt(address);
        if (mapped)
            ::munmap(address, size);
    }
};

struct CursorImage {
    QPoint hotSpot;
    QSize size;
    std::vector<uint32_t> pixels; // premultiplied ARGB
};

struct Ring {
    QPoint center;
    Nanoseconds start = 0;
};

/// Blends premultiplied `argb` with `alpha` (0…1) over the BGRX pixel at `pixel`.
inline void blend(uchar* pixel, uint32_t argb, double alpha = 1)
{
    const double a = double(argb >> 24) / 255.0 * alpha;
    const double keep = 1 - a;
    pixel[0] = uchar(std::clamp(double(argb & 0xff) * alpha + pixel[0] * keep, 0.0, 255.0));
    pixel[1] = uchar(std::clamp(double((argb >> 8) & 0xff) * alpha + pixel[1] * keep, 0.0, 255.0));
    pixel[2] = uchar(std::clamp(double((argb >> 16) & 0xff) * alpha + pixel[2] * keep, 0.0, 255.0));
}

/// Attaches a fresh shared-memory segment of `segment.size` to the server on `c`; answers why not when it cannot.
std::optional<QString> attachShared(xcb_connection_t* c, Segment& segment)
{
    segment.shmid = shmget(IPC_PRIVATE, segment.size, IPC_CREAT | 0600);
    if (segment.shmid < 0)
        return QStringLiteral("shmget failed");
    void* address = shmat(segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(segment.shmid, IPC_RMID, nullptr);
        segment.shmid = -1;
        return QStringLiteral("shmat failed");
    }
    segment.address = static_cast<uchar*>(address);
    segment.seg = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment.seg, segment.shmid, 0));
    // Marked for removal at once: it goes with the last process that has it attached.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(segment.address);
        segment.address = nullptr;
        segment.shmid = -1;
        segment.seg = 0;
        return QStringLiteral("the server refused the segment");
    }
    return std::nullopt;
}

/// Plain memory for a segment; false when there is none.
bool allocateHeap(Segment& segment)
{
    void* address = ::mmap(nullptr, segment.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return false;
    segment.address = static_cast<uchar*>(address);
    segment.mapped = true;
    return true;
}

/// Lays out the pages of a segment on our side: its first use would otherwise pay for them, a fault a page.
void touchPages(const Segment& segment)
{
    Memory::populate(segment.address, segment.size);
}

/// The shown windows out of the window manager's hands (override-redirect, as our bar and previews are) that the
/// server says `processes` made: a window manager's list of windows leaves them out.
QList<quint32> unmanagedWindowsOf(const ::X11::Connection& connection, const QSet<qint32>& processes)
{
    xcb_connection_t* c = connection.get();
    auto tree = X11::optionalReply(c, xcb_query_tree(c, connection.root()), xcb_query_tree_reply);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    QList<xcb_get_window_attributes_cookie_t> attributeCookies;
    for (int i = 0; i < count; ++i)
        attributeCookies.append(xcb_get_window_attributes(c, children[i]));
    QList<std::pair<xcb_window_t, xcb_res_query_client_ids_cookie_t>> clients;
    for (int i = 0; i < count; ++i) {
        auto attributes = X11::optionalReply(c, attributeCookies[i], xcb_get_window_attributes_reply);
        if (!attributes || !attributes->override_redirect || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        if (const auto cookie = ::X11::requestClientProcess(c, children[i]))
            clients.append({ children[i], *cookie });
    }
    QList<quint32> found;
    for (const auto& [window, cookie] : clients) {
        auto reply = X11::optionalReply(c, cookie, xcb_res_query_client_ids_reply);
        const std::optional<qint32> process = ::X11::clientProcess(reply.get());
        if (process && processes.contains(*process))
            found.append(window);
    }
    return found;
}

/// Has the server write every page of `segment` (attached as `seg` on `c`) with the pixels of `area`, a band of rows
/// at a time, so that between the bands it serves its clients (the stream's grabs too) as usual; false when the
/// server would not.
bool layOutOnServer(xcb_connection_t* c, xcb_window_t root, xcb_shm_seg_t seg, const Segment& segment, QRect area)
{
    const size_t stride = size_t(area.width()) * 4;
    const int bandRows = std::max(1, int((2u << 20) / stride));
    const int rows = int(std::min<size_t>(size_t(area.height()), segment.size / stride));
    // All asked at once, so that no band waits for our turn to read the last one's answer.
    std::vector<xcb_shm_get_image_cookie_t> bands;
    for (int top = 0; top < rows; top += bandRows)
        bands.push_back(xcb_shm_get_image(c, root, int16_t(area.x()), int16_t(area.y() + top), uint16_t(area.width()),
            uint16_t(std::min(bandRows, rows - top)), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, uint32_t(stride * size_t(top))));
    bool laidOut = true;
    for (const xcb_shm_get_image_cookie_t& band : bands)
        laidOut = X11::optionalReply(c, band, xcb_shm_get_image_reply) && laidOut;
    return laidOut;
}

/// The segment of a recording's first frame, made and laid out on both sides while the user still chooses what to
/// record (`prepareStreamMemory`) and held for a while on a connection of its own, whose attachment keeps the
/// server's side laid out until a stream attaches the same segment. Made, and released unused, on a thread of its
/// own; process-wide.
class PreparedMemory {
public:
    static PreparedMemory& shared()
    {
        // Never destroyed: its thread may still hold it while the process exits.
        static auto* memory = new PreparedMemory;
        return *memory;
    }

    void prepare()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_busy)
                return;
            m_busy = true;
            m_preparing = true;
            m_attached = false;
        }
        std::thread([this] { run(); }).detach();
    }

    /// The prepared segment when it is at least `size`, attached on `c`; waits for one being made. Null when there
    /// is none (or it is too small, or the server will not share it).
    std::shared_ptr<Segment> take(xcb_connection_t* c, size_t size)
    {
        std::shared_ptr<Segment> segment;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(2), [this] { return !m_preparing; });
            if (m_preparing || !m_segment || m_segment->size < size)
                return nullptr;
            segment = std::move(m_segment);
        }
        // The server finds the segment it has already and shares its side of the pages with this attachment.
        segment->seg = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment->seg, segment->shmid, 0));
        {
            std::lock_guard lock(m_mutex);
            m_attached = true;
        }
        m_changed.notify_all();
        if (error) {
            std::free(error);
            segment->seg = 0;
            return nullptr;
        }
        return segment;
    }

private:
    /// How long a prepared segment waits for its recording.
    static constexpr auto keptFor = std::chrono::seconds(15);

    void run()
    {
        std::optional<::X11::Connection> holder;
        std::shared_ptr<Segment> made;
        try {
            holder.emplace(X11::openDisplay());
            xcb_connection_t* c = holder->get();
            QRect largest;
            for (const Monitor& monitor : queryMonitors(c, holder->root()))
                if (qint64(monitor.nativeRect.width()) * monitor.nativeRect.height()
                    > qint64(largest.width()) * largest.height())
                    largest = monitor.nativeRect;
            if (!largest.isEmpty() && X11::hasExtension(c, &xcb_shm_id)) {
                auto segment = std::make_shared<Segment>();
                segment->size = size_t(largest.width()) * 4 * size_t(largest.height());
                // Only the server's side: its writes make the pages, and our reads of them later fault a few
                // pages at a time.
                if (!attachShared(c, *segment) && layOutOnServer(c, holder->root(), segment->seg, *segment, largest))
                    made = std::move(segment);
            }
        } catch (const ScreenError&) {
            // Nothing prepared: the stream makes its own segment.
        }
        std::unique_lock lock(m_mutex);
        m_segment = made;
        m_preparing = false;
        m_changed.notify_all();
        // This connection's attachment keeps the server's side laid out until a stream has attached the segment
        // too, or the wait is over.
        if (made) {
            m_changed.wait_for(lock, keptFor, [this] { return m_attached; });
            if (!m_attached && m_segment == made)
                m_segment.reset();
            else
                m_changed.wait(lock, [this] { return m_attached; });
        }
        made.reset();
        lock.unlock();
        holder.reset();
        std::lock_guard done(m_mutex);
        m_busy = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    /// A preparation runs (from `prepare` to the release of its connection).
    bool m_busy = false;
    /// The segment is being made.
    bool m_preparing = false;
    /// A stream took the segment and attached it (or failed to).
    bool m_attached = false;
    std::shared_ptr<Segment> m_segment;
};

/// Reads, on a thread and a connection of its own, which top-level windows show the windows a filter leaves
/// out: at every change of the window list and once a second. Reading the list takes round trips that a busy X
/// server makes long, and the grabs must keep their beat meanwhile.
class WindowWatcher {
public:
    WindowWatcher()
        : m_thread([this] { run(); })
    {
    }

    ~WindowWatcher()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void watch(const ContentFilter& filter)
    {
        {
            std::lock_guard lock(m_mutex);
            m_filter = filter;
            m_changed = true;
        }
        m_wake.notify_all();
    }

    void changed()
    {
        {
            std::lock_guard lock(m_mutex);
            m_changed = true;
        }
        m_wake.notify_all();
    }

    /// What was found since the last time, if anything.
    std::optional<QSet<xcb_window_t>> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_found, std::nullopt);
    }

private:
    void run()
    {
        std::optional<::X11::Connection> connection;
        std::unique_ptr<ScreenSource> windows;
        for (;;) {
            ContentFilter filter;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop || m_changed; });
                if (m_stop)
                    return;
                m_changed = false;
                filter = m_filter;
            }
            try {
                if (!connection) {
                    connection.emplace(X11::openDisplay());
                    windows = makeX11ScreenSource();
                }
                const ShareableContent content = windows->shareableContent(false);
                QList<quint32> listed;
                QList<quint32> excluded;
                for (const WindowEntry& window : content.windows) {
                    listed.append(window.id);
                    if (window.processID && filter.excludedProcesses.contains(*window.processID)
                        && !filter.exceptedWindows.contains(window.id))
                        excluded.append(window.id);
                }
                for (const quint32 window : unmanagedWindowsOf(*connection, filter.excludedProcesses))
                    if (!excluded.contains(window) && !filter.exceptedWindows.contains(window))
                        excluded.append(window);
                const QList<xcb_window_t> topLevels = X11::Reconstruction::topLevelsOf(*connection, excluded, listed);
                std::lock_guard lock(m_mutex);
                m_found = QSet<xcb_window_t>(topLevels.begin(), topLevels.end());
            } catch (const ScreenError& error) {
                // Asked again at the next change or within a second, on a new connection.
                streamLog().notice(QStringLiteral("Recording: couldn't read the window list: %1")
                                 .arg(QString::fromUtf8(error.what())));
                connection.reset();
                windows.reset();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    ContentFilter m_filter;
    bool m_changed = true;
    bool m_stop = false;
    std::optional<QSet<xcb_window_t>> m_found;
    std::thread m_thread;
};

class X11ScreenStream final : public ScreenStream {
public:
    X11ScreenStream(ContentFilter filter, StreamConfiguration configuration, ScreenStreamOutput* output)
        : m_filter(std::move(filter))
        , m_configuration(std::move(configuration))
        , m_output(output)
        , m_interval(nanoseconds(m_configuration.minimumFrameInterval))
        , m_quiet(span(m_configuration.quietPeriod))
        , m_longestQuietWait(span(m_configuration.longestQuietWait))
        , m_restAfter(span(m_configuration.restAfter))
    {
    }

    ~X11ScreenStream() override { stopCapture(); }

    void startCapture() override
    {
        if (m_thread.joinable())
            return;
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0)
            throw ScreenError(ScreenError::streamDomain, errno, QStringLiteral("eventfd"));
        std::promise<void> ready;
        std::future<void> started = ready.get_future();
        m_thread = std::thread([this, ready = std::move(ready)]() mutable { run(std::move(ready)); });
        try {
            started.get();
        } catch (...) {
            m_thread.join();
            ::close(m_wake);
            m_wake = -1;
            throw;
        }
    }

    void updateContentFilter(
        const ContentFilter& filter, std::function<void(std::optional<ScreenError>)> completion) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_thread.joinable() && !m_stop) {
                m_pendingFilters.push_back({ filter, std::move(completion) });
                completion = nullptr;
            }
        }
        if (completion) {
            completion(ScreenError(ScreenError::streamDomain, -3809, QStringLiteral("the stream is not running")));
            return;
        }
        wake();
    }

    void stopCapture() override
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        wake();
        m_thread.join();
        ::close(m_wake);
        m_wake = -1;
        // Filters asked for after the end get their answer all the same.
        for (auto& pending : std::exchange(m_pendingFilters, {}))
            if (pending.second)
                pending.second(ScreenError(ScreenError::streamDomain, -3809, QStringLiteral("the stream stopped")));
    }

private:
    using PendingFilter = std::pair<ContentFilter, std::function<void(std::optional<ScreenError>)>>;

    void wake()
    {
        if (m_wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        }
    }

    bool stopping()
    {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }

    // MARK: The stream's thread

    void run(std::promise<void> ready)
    {
        try {
            setUp();
        } catch (...) {
            tearDown();
            ready.set_exception(std::current_exception());
            return;
        }
        ready.set_value();
        try {
            loop();
        } catch (const ScreenError& error) {
            if (!stopping())
                m_output->streamDidStop(error);
        }
        tearDown();
    }

    void setUp()
    {
        m_x.emplace(X11::openDisplay());
        xcb_connection_t* c = m_x->get();
        const xcb_setup_t* setup = xcb_get_setup(c);
        int bitsPerPixel = 0;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == m_x->screen()->root_depth)
                bitsPerPixel = f.data->bits_per_pixel;
        if (bitsPerPixel != 32 || (m_x->screen()->root_depth != 24 && m_x->screen()->root_depth != 32)
            || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            throw ScreenError(ScreenError::streamDomain, 1, QStringLiteral("unsupported screen format"));

        // Everything asked at once: one round trip for all the versions.
        const bool hasDamage = X11::hasExtension(c, &xcb_damage_id);
        const bool hasFixes = X11::hasExtension(c, &xcb_xfixes_id);
        const bool hasInput = X11::hasExtension(c, &xcb_input_id);
        m_useShm = X11::hasExtension(c, &xcb_shm_id);
        const auto damageVersion = hasDamage ? xcb_damage_query_version(c, 1, 1) : xcb_damage_query_version_cookie_t {};
        const auto fixesVersion = hasFixes ? xcb_xfixes_query_version(c, 4, 0) : xcb_xfixes_query_version_cookie_t {};
        const auto inputVersion = hasInput ? xcb_input_xi_query_version(c, 2, 0) : xcb_input_xi_query_version_cookie_t {};
        const auto monitorsCookie = requestMonitors(c, m_x->root());
        if (hasDamage && X11::optionalReply(c, damageVersion, xcb_damage_query_version_reply)) {
            m_damage = xcb_generate_id(c);
            // Every drawing reported, also one over a part already drawn on (which would not grow a bounding box):
            // waiting for the area to rest needs them, and so does telling the changes no frame showed.
            xcb_damage_create(c, m_damage, m_x->root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            m_damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        }
        if (hasFixes && X11::optionalReply(c, fixesVersion, xcb_xfixes_query_version_reply)) {
            m_hasFixes = true;
            xcb_xfixes_select_cursor_input(c, m_x->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
            m_cursorEvent = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event + XCB_XFIXES_CURSOR_NOTIFY;
        }
        if (hasInput) {
            auto version = X11::optionalReply(c, inputVersion, xcb_input_xi_query_version_reply);
            if (version && version->major_version >= 2) {
                struct {
                    xcb_input_event_mask_t head;
                    uint32_t mask;
                } mask { { XCB_INPUT_DEVICE_ALL_MASTER, 1 },
                    XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS };
                xcb_input_xi_select_events(c, m_x->root(), 1, &mask.head);
                m_inputOpcode = xcb_get_extension_data(c, &xcb_input_id)->major_opcode;
            }
        }
        const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, m_x->root(), XCB_CW_EVENT_MASK, &rootEvents);

        m_monitors = readMonitors(c, m_x->root(), monitorsCookie, &m_monitorNames);
        if (!targetDisplay())
            throw ScreenError(ScreenError::streamDomain, ScreenError::noDisplay, QStringLiteral("no such display"));
        applyExclusion();
        prepareFirstSegment();
        xcb_flush(c);
    }

    void tearDown()
    {
        stopMakingSegments();
        m_watcher.reset();
        m_reconstruction.reset();
        m_segments.clear();
        m_x.reset();
    }

    /// Finds the filter's display among the monitors and the recorded area on it; false when it is not there.
    bool targetDisplay()
    {
        for (const Monitor& monitor : m_monitors) {
            if (monitor.displayID != m_filter.displayID)
                continue;
            const QRectF& points = m_configuration.sourceRect;
            const double scale = m_configuration.scale > 0 ? m_configuration.scale : 1;
            const QRect pixels(QPoint(int(std::lround(points.left() * scale)), int(std::lround(points.top() * scale))),
                QPoint(int(std::lround(points.right() * scale)) - 1, int(std::lround(points.bottom() * scale)) - 1));
            const QRect area = (points.isEmpty() ? QRect(QPoint(0, 0), monitor.nativeRect.size()) : pixels)
                                   .translated(monitor.nativeRect.topLeft())
                                   .intersected(monitor.nativeRect);
            if (area.isEmpty())
                return false;
            if (area != m_area)
                m_dirty = true;
            m_area = area;
            return true;
        }
        return false;
    }

    /// Makes what leaving windows out takes (once a process is to be left out) and has the window list read.
    void applyExclusion()
    {
        if (m_filter.excludedProcesses.isEmpty()) {
            m_hidden.clear();
            m_watcher.reset();
            return;
        }
        if (!m_reconstruction) {
            // Without damage events nothing would report the drawing of windows below ours.
            m_reconstruction = std::make_unique<X11::Reconstruction>(*m_x,
                m_damage ? std::optional(m_quiet > 0 ? XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES
                                                     : XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX)
                         : std::nullopt);
            m_exclusionSettlesBy = monotonicNow() + longestExclusionWait;
            if (!m_reconstruction->isAvailable())
                streamLog().notice(QStringLiteral(
                    "Without the Composite and Render extensions, windows left out of a recording cannot be "
                    "painted over: they show in the video"));
        }
        if (!m_reconstruction->isAvailable())
            return;
        if (!m_watcher) {
            m_watcher = std::make_unique<WindowWatcher>();
            m_windowsKnown = false;
        }
        m_watcher->watch(m_filter);
    }

    /// Whether the frame must wait before it can leave our windows out: until the window list has been read and
    /// the windows below have drawn again the parts that were covered when the redirection began, for a while.
    bool exclusionSettling(Nanoseconds now) const
    {
        if (!m_reconstruction || now >= m_exclusionSettlesBy)
            return false;
        return (m_watcher && !m_windowsKnown) || m_reconstruction->isRepainting(m_area);
    }

    /// The windows to leave out, as the watcher last found them.
    void takeWindows()
    {
        if (!m_watcher)
            return;
        if (auto found = m_watcher->take()) {
            if (*found != m_hidden)
                m_dirty = true;
            m_hidden = std::move(*found);
            m_windowsKnown = true;
        }
    }

    void applyPendingFilters()
    {
        std::vector<PendingFilter> pending;
        {
            std::lock_guard lock(m_mutex);
            pending.swap(m_pendingFilters);
        }
        for (auto& [filter, completion] : pending) {
            const ContentFilter previous = m_filter;
            m_filter = filter;
            std::optional<ScreenError> error;
            if (filter.displayID != previous.displayID && !targetDisplay()) {
                m_filter = previous;
                error = ScreenError(ScreenError::streamDomain, ScreenError::noDisplay, QStringLiteral("no such display"));
            } else {
                applyExclusion();
            }
            if (completion)
                completion(error);
        }
    }

    void loop()
    {
        xcb_connection_t* c = m_x->get();
        const Nanoseconds start = monotonicNow();
        Nanoseconds nextSlot = start;
        Nanoseconds monitorsReadAt = start;
        // The beat that found nothing changed, while a change may still be taken for it.
        std::optional<Nanoseconds> openSlot;
        m_dirty = true;
        m_pointerMoved = true;
        for (;;) {
            waitUntil(nextSlot);
            if (stopping())
                return;
            applyPendingFilters();
            handleEvents();
            X11::checkOpen(*m_x);
            const Nanoseconds now = monotonicNow();
            Nanoseconds slot = 0;
            if (now >= nextSlot) {
                // A late grab takes the newest slot that has begun and skips the ones it missed.
                slot = start + (now - start) / m_interval * m_interval;
                nextSlot = slot + m_interval;
                openSlot.reset();
            } else if (openSlot && m_dirty && now < *openSlot + m_interval / 2) {
                // A screen that changes at our own rate, just after our beats, would otherwise show every change
                // one beat late, and two changes at a time (the second hiding the first) whenever its timing
                // wobbles: a change in the first half of a beat that found nothing is that beat's frame.
                slot = *std::exchange(openSlot, std::nullopt);
            } else {
                continue;
            }

            if (now - monitorsReadAt >= monitorCheckInterval) {
                monitorsReadAt = now;
                m_monitors = queryMonitors(c, m_x->root());
                if (!targetDisplay())
                    throw ScreenError(ScreenError::streamDomain, ScreenError::noDisplay, QStringLiteral("the display went away"));
            }
            takeWindows();
            // Whatever the server drew before this slot has its damage event here before the slot is judged: a
            // change that lands just before the beat is not left for the next one.
            if (m_damage) {
                X11::optionalReply(c, xcb_get_input_focus(c), xcb_get_input_focus_reply);
                handleEvents();
            }
            if (m_configuration.showsCursor || m_configuration.showMouseClicks)
                followPointer(now);
            if (!m_rings.isEmpty())
                m_dirty = true;
            if (!m_dirty) {
                if (m_quiet <= 0)
                    openSlot = slot;
                sayRest(now);
                continue;
            }
            if (exclusionSettling(now))
                continue;
            if (const Nanoseconds rest = restLeft(now); rest > 0) {
                // Not one frame of this slot yet: it comes within the slot when the area rests soon enough.
                nextSlot = now + rest;
                continue;
            }
            // The questions to the server above may have held the loop past the slot's end (a busy machine): the
            // grab shows the screen of the beat it is taken in, so it is stamped with that beat.
            if (const Nanoseconds grabAt = monotonicNow(); grabAt - slot >= m_interval) {
                const Nanoseconds current = start + (grabAt - start) / m_interval * m_interval;
                slot = current;
                nextSlot = std::max(nextSlot, current + m_interval);
                openSlot.reset();
            }
            produce(slot, now);
            if (!m_dirty)
                m_unshownChangeAt.reset();
            startMakingSegments();
        }
    }

    /// One idle sample once the area has been left alone long enough since the last frame.
    void sayRest(Nanoseconds now)
    {
        if (m_restAfter <= 0 || !m_lastFrameAt || now - std::max(*m_lastFrameAt, m_lastChangeAt) < m_restAfter)
            return;
        m_lastFrameAt.reset();
        ScreenSample sample;
        sample.presentationTime = Media::hostTime(now);
        sample.status = FrameStatus::idle;
        sample.wheelNotches = std::exchange(m_wheelNotches, 0);
        m_output->streamDidOutputScreen(sample);
    }

    /// How much longer the area must be left alone before its frame is taken.
    Nanoseconds restLeft(Nanoseconds now) const
    {
        if (m_quiet <= 0 || !m_unshownChangeAt)
            return 0;
        const Nanoseconds due = std::min(m_lastChangeAt + m_quiet, *m_unshownChangeAt + m_longestQuietWait);
        return std::max<Nanoseconds>(0, due - now);
    }

    void waitUntil(Nanoseconds deadline)
    {
        xcb_connection_t* c = m_x->get();
        xcb_flush(c);
        // Events already read off the socket would not wake the poll.
        if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(c)) {
            handleEvent(queued);
            return;
        }
        const Nanoseconds remaining = deadline - monotonicNow();
        if (remaining <= 0)
            return;
        pollfd fds[2] = { { xcb_get_file_descriptor(c), POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        const timespec timeout { time_t(remaining / second), long(remaining % second) };
        ppoll(fds, 2, &timeout, nullptr);
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
        }
    }

    void handleEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_x->get()))
            handleEvent(event);
    }

    void handleEvent(xcb_generic_event_t* event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (m_damage && type == m_damageEvent) {
            const auto* damage = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
            // The root's damage, or a window's below ours (in its own pixels, at its place on the root).
            const QRect area(damage->geometry.x + damage->area.x, damage->geometry.y + damage->area.y,
                damage->area.width, damage->area.height);
            if (m_reconstruction)
                m_reconstruction->noteDamage(*damage);
            // Drawn before the server began to take the last frame's picture, which shows it then (a damage event
            // carries the sequence number of our last request the server had handled): no new frame for it.
            const bool shown = m_grabSequence && int16_t(uint16_t(event->sequence - *m_grabSequence)) < 0;
            if (area.intersects(m_area))
                noteChange(damage->timestamp, shown);
            if (area.intersects(m_area) && !shown) {
                m_dirty = true;
                if (m_quiet > 0) {
                    m_lastChangeAt = monotonicNow();
                    if (!m_unshownChangeAt)
                        m_unshownChangeAt = m_lastChangeAt;
                }
            }
        } else if (m_hasFixes && type == m_cursorEvent) {
            m_cursorChanged = true;
        } else if (type == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (m_inputOpcode && generic->extension == m_inputOpcode) {
                if (generic->event_type == XCB_INPUT_RAW_MOTION)
                    m_pointerMoved = true;
                if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                    const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                    // Buttons 1 to 3 are clicks; 4 to 7 are the wheel.
                    if (press->detail >= 1 && press->detail <= 3)
                        m_pressed = true;
                    else if (press->detail == 4 || press->detail == 5)
                        m_wheelNotches += press->detail == 5 ? 1 : -1;
                }
            }
        } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY
            || type == XCB_REPARENT_NOTIFY || type == XCB_PROPERTY_NOTIFY) {
            if (m_watcher)
                m_watcher->changed();
        }
        // Errors of requests nobody checks (a window gone while it was painted) end here too.
        std::free(event);
    }

    /// One drawing in the area, at `serverTime` (milliseconds of the X server's clock, which wraps). A repaint
    /// comes as many drawings in a burst: drawings this close to the one before are the same change. A change
    /// that a new one replaces before a frame was grabbed is a picture the video will not hold; when it was on
    /// screen for most of a beat, a recording at this rate should have held it, and it counts as undelivered. One
    /// shorter than that may fall between two beats however the frames are timed (a screen that changes faster
    /// than the frame rate): it does not count.
    void noteChange(uint32_t serverTime, bool shown)
    {
        const Nanoseconds millisecond = second / 1000;
        const uint32_t sameChange = uint32_t(std::max<Nanoseconds>(1, m_interval / 4 / millisecond));
        if (!m_lastChangeTime || uint32_t(serverTime - *m_lastChangeTime) >= sameChange) {
            if (m_pendingChange && !m_pendingShown
                && Nanoseconds(uint32_t(serverTime - *m_pendingChange)) * millisecond >= m_interval * 3 / 4)
                ++m_unshown;
            m_pendingChange = serverTime;
        }
        m_pendingShown = shown;
        m_lastChangeTime = serverTime;
    }

    /// Where the pointer is and what it looks like; marks the frame changed when it changed over the area.
    void followPointer(Nanoseconds now)
    {
        xcb_connection_t* c = m_x->get();
        // Without XInput the pointer is asked every slot; with it, only when it moved or pressed.
        const bool poll = m_inputOpcode == 0;
        if (!m_configuration.showsCursor && !m_pressed && !poll)
            return;
        if (m_configuration.showsCursor && !m_pointerMoved && !m_cursorChanged && !m_pressed && !poll && m_cursor)
            return;
        const QRect before = cursorRect();
        if (m_configuration.showsCursor && m_hasFixes && (m_cursorChanged || !m_cursor)) {
            auto image = X11::optionalReply(c, xcb_xfixes_get_cursor_image(c), xcb_xfixes_get_cursor_image_reply);
            if (image) {
                CursorImage cursor;
                cursor.hotSpot = QPoint(image->xhot, image->yhot);
                cursor.size = QSize(image->width, image->height);
                const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
                cursor.pixels.assign(pixels, pixels + size_t(image->width) * image->height);
                m_cursor = std::move(cursor);
                m_pointer = QPoint(image->x, image->y);
            }
        } else {
            auto pointer = X11::optionalReply(c, xcb_query_pointer(c, m_x->root()), xcb_query_pointer_reply);
            if (pointer)
                m_pointer = QPoint(pointer->root_x, pointer->root_y);
        }
        if (m_pressed && m_configuration.showMouseClicks)
            m_rings.append(Ring { m_pointer, now });
        const QRect after = cursorRect();
        if (before != after || m_cursorChanged)
            m_dirty = m_dirty || (m_configuration.showsCursor && (before.intersects(m_area) || after.intersects(m_area)));
        m_pointerMoved = false;
        m_cursorChanged = false;
        m_pressed = false;
    }

    QRect cursorRect() const
    {
        if (!m_cursor)
            return QRect(m_pointer, QSize(1, 1));
        return QRect(m_pointer - m_cursor->hotSpot, m_cursor->size);
    }

    std::shared_ptr<Segment> segmentFor(size_t size)
    {
        for (const auto& segment : m_segments)
            if (segment.use_count() == 1 && segment->size >= size)
                return segment;
        if (int(m_segments.size()) >= segmentCount()) {
            // Every segment is held: a free one that is too small (the area grew) makes room, else the slot is
            // skipped.
            const auto small = std::find_if(m_segments.begin(), m_segments.end(), [](const auto& s) { return s.use_count() == 1; });
            if (small == m_segments.end())
                return nullptr;
            m_segments.erase(small);
        }
        if (auto made = takeMadeSegment(size)) {
            m_segments.push_back(made);
            return made;
        }
        auto segment = std::make_shared<Segment>();
        segment->size = size;
        if (m_useShm) {
            if (const auto why = attachShared(m_x->get(), *segment))
                noShm(*why);
        }
        if (!segment->address && !allocateHeap(*segment))
            return nullptr;
        touchPages(*segment);
        m_segments.push_back(segment);
        return segment;
    }

    int segmentCount() const { return std::max(1, m_configuration.queueDepth); }

    void noShm(const QString& why)
    {
        if (!m_useShm.exchange(false))
            return;
        streamLog().notice(QStringLiteral("Recording: shared-memory grabs are not possible (%1); using plain image requests").arg(why));
    }

    void produce(Nanoseconds slot, Nanoseconds now)
    {
        xcb_connection_t* c = m_x->get();
        const size_t stride = size_t(m_area.width()) * 4;
        const size_t size = stride * size_t(m_area.height());
        auto segment = segmentFor(size);
        if (!segment)
            return; // every frame is still held downstream: this slot is skipped, the change stays pending
        // Cleared before the grab, so a change made while grabbing makes the next frame. What was drawn before the
        // server handled this request, the frame shows.
        if (m_damage)
            m_grabSequence = uint16_t(xcb_damage_subtract(c, m_damage, XCB_NONE, XCB_NONE).sequence);
        if (m_reconstruction)
            m_reconstruction->subtractDamage();
        m_dirty = false;

        xcb_drawable_t drawable = m_x->root();
        QPoint origin = m_area.topLeft();
        if (m_reconstruction && !m_hidden.isEmpty()) {
            if (const xcb_drawable_t composed = m_reconstruction->compose(m_area, m_hidden)) {
                drawable = composed;
                origin = QPoint(0, 0);
            }
        }
        grab(*segment, drawable, origin);
        if (m_configuration.showsCursor)
            drawCursor(segment->address, stride);
        drawRings(segment->address, stride, now);

        ScreenSample sample;
        sample.frame.data = QByteArray::fromRawData(reinterpret_cast<const char*>(segment->address), qsizetype(size));
        sample.frame.bytesPerRow = qsizetype(stride);
        sample.frame.width = m_area.width();
        sample.frame.height = m_area.height();
        sample.frame.pixelFormat = ScreenFrame::PixelFormat::bgra32;
        sample.storage = segment;
        sample.presentationTime = Media::hostTime(slot);
        sample.status = FrameStatus::complete;
        // The change pending now, this frame shows; what changes from now on, the next one may.
        sample.undeliveredBefore = std::exchange(m_unshown, 0);
        m_pendingShown = true;
        sample.wheelNotches = std::exchange(m_wheelNotches, 0);
        segment.reset();
        m_lastFrameAt = now;
        m_output->streamDidOutputScreen(sample);
    }

    /// The area, read from `drawable` at `origin`, into `segment`.
    void grab(Segment& segment, xcb_drawable_t drawable, QPoint origin)
    {
        xcb_connection_t* c = m_x->get();
        const size_t stride = size_t(m_area.width()) * 4;
        if (segment.seg) {
            auto reply = X11::reply(c,
                xcb_shm_get_image(c, drawable, int16_t(origin.x()), int16_t(origin.y()), uint16_t(m_area.width()),
                    uint16_t(m_area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.seg, 0),
                xcb_shm_get_image_reply, "shm get image");
            if (reply->size < stride * size_t(m_area.height()))
                throw ScreenError(ScreenError::streamDomain, 2, QStringLiteral("short image"));
        } else {
            grabPlain(drawable, origin, segment.address, stride);
        }
    }

    /// Makes the segment of the first frame. A segment's first grab costs many times a usual one: the pages are
    /// laid out on both sides, a fault a page (in a virtual machine, where a fault is dear, up to a second for a 4K
    /// screen on a busy machine). Made as frames come, the first second of a recording went by in stalls, and made
    /// all before the first frame, the recording started seconds late. So only the first one is made here, and the
    /// others once the first frame is out, on a thread of their own (`startMakingSegments`). The first one is the
    /// segment prepared while the user chose what to record (`prepareStreamMemory`), laid out on both sides
    /// already, when there is one; a fresh one is laid out by the first frame's grab. (A plain image request
    /// instead, which writes into no fresh memory, goes through the socket in some hundred turns between the
    /// server and us, each a wait for the processor on a busy machine: slower still.)
    void prepareFirstSegment()
    {
        const size_t size = size_t(m_area.width()) * 4 * size_t(m_area.height());
        if (m_useShm) {
            if (auto prepared = PreparedMemory::shared().take(m_x->get(), size)) {
                m_segments.push_back(std::move(prepared));
                return;
            }
        }
        segmentFor(size);
    }

    /// Makes, grabs into and lays out the rest of the segments the stream may lend out, on a thread of its own
    /// (on the stream's connection: the server then knows them), and leaves them for `takeMadeSegment`.
    void startMakingSegments()
    {
        if (m_maker.joinable())
            return;
        const size_t size = size_t(m_area.width()) * 4 * size_t(m_area.height());
        const int count = segmentCount() - int(m_segments.size());
        if (count <= 0)
            return;
        const QRect area = m_area;
        m_maker = std::thread([this, size, count, area] {
            xcb_connection_t* c = m_x->get();
            for (int i = 0; i < count; ++i) {
                {
                    std::lock_guard lock(m_madeMutex);
                    if (m_stopMaking)
                        return;
                }
                auto segment = std::make_shared<Segment>();
                segment->size = size;
                if (m_useShm) {
                    if (const auto why = attachShared(c, *segment))
                        noShm(*why);
                }
                if (!segment->address && !allocateHeap(*segment))
                    return;
                // The server lays out its side of the pages now, not in the middle of the recording.
                if (segment->seg && !layOutOnServer(c, m_x->root(), segment->seg, *segment, area))
                    return;
                touchPages(*segment);
                std::lock_guard lock(m_madeMutex);
                m_made.push_back(std::move(segment));
            }
        });
    }

    void stopMakingSegments()
    {
        if (m_maker.joinable()) {
            {
                std::lock_guard lock(m_madeMutex);
                m_stopMaking = true;
            }
            m_maker.join();
        }
        std::lock_guard lock(m_madeMutex);
        m_made.clear();
    }

    /// A segment the maker made, of at least `size`; null when none is ready.
    std::shared_ptr<Segment> takeMadeSegment(size_t size)
    {
        std::lock_guard lock(m_madeMutex);
        while (!m_made.empty()) {
            std::shared_ptr<Segment> segment = std::move(m_made.back());
            m_made.pop_back();
            if (segment->size >= size)
                return segment;
        }
        return nullptr;
    }

    void grabPlain(xcb_drawable_t drawable, QPoint origin, uchar* target, size_t stride)
    {
        xcb_connection_t* c = m_x->get();
        // Image replies are bounded by the request size limit: fetched in bands of rows, all asked at once. Small
        // bands: the memory each reply is read into (on both sides) is the last one's, already laid out, where
        // large ones each took fresh memory, a page fault a page.
        const int bandRows = std::max(1, int((64u << 10) / stride));
        std::vector<std::pair<int, xcb_get_image_cookie_t>> bands;
        for (int top = 0; top < m_area.height(); top += bandRows) {
            const int rows = std::min(bandRows, m_area.height() - top);
            bands.emplace_back(rows,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(origin.x()), int16_t(origin.y() + top),
                    uint16_t(m_area.width()), uint16_t(rows), ~0u));
        }
        size_t at = 0;
        for (size_t i = 0; i < bands.size(); ++i) {
            try {
                const int rows = bands[i].first;
                auto reply = X11::reply(c, bands[i].second, xcb_get_image_reply, "get image");
                if (size_t(xcb_get_image_data_length(reply.get())) < stride * size_t(rows))
                    throw ScreenError(ScreenError::streamDomain, 2, QStringLiteral("short image"));
                std::memcpy(target + at, xcb_get_image_data(reply.get()), stride * size_t(rows));
                at += stride * size_t(rows);
            } catch (...) {
                // The answers still on their way are dropped, so that the connection stays in step.
                for (size_t rest = i + 1; rest < bands.size(); ++rest)
                    xcb_discard_reply(c, bands[rest].second.sequence);
                throw;
            }
        }
    }

    void drawCursor(uchar* pixels, size_t stride) const
    {
        if (!m_cursor)
            return;
        const QRect rect = cursorRect().intersected(m_area);
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const int cy = y - (m_pointer.y() - m_cursor->hotSpot.y());
            uchar* row = pixels + size_t(y - m_area.top()) * stride;
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const int cx = x - (m_pointer.x() - m_cursor->hotSpot.x());
                const uint32_t argb = m_cursor->pixels[size_t(cy) * size_t(m_cursor->size.width()) + size_t(cx)];
                if (argb >> 24)
                    blend(row + size_t(x - m_area.left()) * 4, argb);
            }
        }
    }

    /// A ring that widens and fades around each click, for its short life.
    void drawRings(uchar* pixels, size_t stride, Nanoseconds now)
    {
        m_rings.erase(std::remove_if(m_rings.begin(), m_rings.end(),
                          [now](const Ring& ring) { return now - ring.start >= ringDuration; }),
            m_rings.end());
        for (const Ring& ring : m_rings) {
            const double progress = double(now - ring.start) / double(ringDuration);
            const double radius = 10 + 16 * progress;
            const double halfWidth = 1.6;
            const double alpha = 0.6 * (1 - progress);
            const int reach = int(std::ceil(radius + halfWidth + 1));
            const QRect rect = QRect(ring.center - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1)).intersected(m_area);
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                uchar* row = pixels + size_t(y - m_area.top()) * stride;
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const double distance = std::hypot(double(x - ring.center.x()), double(y - ring.center.y()));
                    const double coverage = std::clamp(halfWidth + 0.5 - std::fabs(distance - radius), 0.0, 1.0);
                    if (coverage > 0)
                        blend(row + size_t(x - m_area.left()) * 4, 0xff303030u, alpha * coverage);
                }
            }
        }
    }

    // Fixed at creation, or touched only by the stream's thread once it runs.
    ContentFilter m_filter;
    StreamConfiguration m_configuration;
    ScreenStreamOutput* m_output;
    Nanoseconds m_interval;
    Nanoseconds m_quiet;
    Nanoseconds m_longestQuietWait;
    std::optional<::X11::Connection> m_x;
    std::unique_ptr<X11::Reconstruction> m_reconstruction;
    std::unique_ptr<WindowWatcher> m_watcher;
    QList<Monitor> m_monitors;
    AtomNames m_monitorNames;
    QRect m_area;
    /// Cleared by the maker's thread too, when the server refuses a segment.
    std::atomic<bool> m_useShm = false;
    bool m_hasFixes = false;
    xcb_damage_damage_t m_damage = 0;
    uint8_t m_damageEvent = 0;
    uint8_t m_cursorEvent = 0;
    uint8_t m_inputOpcode = 0;
    int m_wheelNotches = 0;
    std::vector<std::shared_ptr<Segment>> m_segments;
    /// The segments beyond the first: made by `m_maker`, taken by the stream's thread.
    std::thread m_maker;
    std::mutex m_madeMutex;
    bool m_stopMaking = false;
    std::vector<std::shared_ptr<Segment>> m_made;
    QSet<xcb_window_t> m_hidden;
    /// Whether the watcher has read the window list since it began, and until when a frame may wait for that.
    bool m_windowsKnown = false;
    Nanoseconds m_exclusionSettlesBy = 0;
    bool m_dirty = true;
    /// Changes of the area that no frame will show, since the last frame was grabbed; the server time at which the
    /// change no frame shows yet began, and that of the last drawing.
    int m_unshown = 0;
    std::optional<uint32_t> m_pendingChange;
    std::optional<uint32_t> m_lastChangeTime;
    /// Whether a frame shows the pending change.
    bool m_pendingShown = false;
    /// The sequence number of the first request of the last frame's grab.
    std::optional<uint16_t> m_grabSequence;
    /// The last change in the area, and the first one no frame shows yet (while waiting for the area to rest).
    Nanoseconds m_lastChangeAt = 0;
    const Nanoseconds m_restAfter;
    /// When the last frame was taken, until its rest has been said.
    std::optional<Nanoseconds> m_lastFrameAt;
    std::optional<Nanoseconds> m_unshownChangeAt;
    bool m_pointerMoved = true;
    bool m_cursorChanged = true;
    bool m_pressed = false;
    QPoint m_pointer;
    std::optional<CursorImage> m_cursor;
    QList<Ring> m_rings;

    // Shared with the threads that control the stream.
    std::mutex m_mutex;
    bool m_stop = false;
    std::vector<PendingFilter> m_pendingFilters;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<ScreenStream> makeX11ScreenStream(
    const ContentFilter& filter, const StreamConfiguration& configuration, ScreenStreamOutput* output)
{
    return std::make_unique<X11ScreenStream>(filter, configuration, output);
}

void prepareStreamMemory()
{
    PreparedMemory::shared().prepare();
}

bool canLeaveOutOwnWindows()
{
    ::X11::Connection connection;
    return connection.isOpen() && X11::hasExtension(connection.get(), &xcb_composite_id)
        && X11::hasExtension(connection.get(), &xcb_render_id);
}

} // namespace Screen

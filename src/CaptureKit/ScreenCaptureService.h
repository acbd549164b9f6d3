#pragma once

#include "CaptureKit/ScreenCapturing.h"
#include "CaptureKit/WindowExclusionPolicy.h"
#include "CaptureKit/WindowLevels.h"
#include "CaptureKit/WindowPicker.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/Screen/ScreenSource.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

/// The one object that takes still images of the screen. An actor: everything it does with the screen runs on its
/// own serial worker, which owns the screen connection; nothing survives a call. The app's own windows are left
/// out of every image (taken off the screen for the grab) except those listed in `includedOwnWindows`.
class ScreenCaptureService final : public ScreenCapturing {
public:
    /// The app's own top-level windows. Called on the GUI thread, where Qt's windows live.
    using OwnWindows = std::function<QList<quint32>()>;

    /// Without a compositor, the windows under a window taken off the screen redraw themselves; this is how long a
    /// grab waits for them. Only paid when an own window actually covers the grabbed area.
    static constexpr std::chrono::milliseconds redrawAllowance { 60 };

    /// The X11 screen, the continuous clock and the visible top-level windows of this Qt application.
    ScreenCaptureService(qint32 ownProcessID, WindowLevels levels);
    ScreenCaptureService(qint32 ownProcessID, WindowLevels levels, std::unique_ptr<Screen::ScreenSource> source,
        Async::Clock& clock, OwnWindows ownWindows, double pointPixelScale);
    ~ScreenCaptureService() override;

    const qint32 ownProcessID;
    const WindowLevels levels;

    QCoro::Task<DisplayCapture> captureDisplay(QPointF point, CaptureOptions options) override;
    QCoro::Task<ScreenSnapshot> snapshot(CaptureOptions options, std::optional<QPointF> pointer,
        DisplayCallback onDisplay) override;
    QCoro::Task<WindowCapture> captureWindow(quint32 id, bool includeShadow) override;
    /// The windows the user may pick; only `includedOwnWindows` of the options counts.
    QCoro::Task<WindowPicker> windowPicker(CaptureOptions options) override;
    QCoro::Task<> prewarm() override;

    /// On the worker: the window list filtered for picking.
    WindowPicker makeWindowPicker(const QSet<quint32>& shareable, const QSet<quint32>& includedOwnWindows,
        const Screen::DesktopMapping& mapping);
    /// The windows of `content` the exclusion policy leaves out, plus the app's own windows that X11 does not list
    /// with their process (override-redirect panels), unless included.
    QList<quint32> excludedWindows(const Screen::ShareableContent& content, const CaptureOptions& options,
        const QList<quint32>& ownWindows) const;

private:
    QCoro::Task<Screen::ShareableContent> shareableContent(bool frames = true);
    /// Grabs `nativeRect` with `hidden` taken off the screen for the moment of the grab.
    QCoro::Task<QImage> grabWithout(QRect nativeRect, QList<quint32> hidden);
    /// Grabs `nativeRect` once the screen under `taken` (frames hide() took off) has redrawn, and puts them back.
    QCoro::Task<QImage> grabHidden(QRect nativeRect, QList<quint32> taken);
    QCoro::Task<DisplayCapture> captureDisplayImage(Screen::Monitor display, QList<quint32> excluded,
        Screen::DesktopMapping mapping);
    Screen::DesktopMapping mappingFor(const Screen::ShareableContent& content) const;
    void noteUnavailableOptions(const CaptureOptions& options) const;

    std::unique_ptr<Screen::ScreenSource> m_source;
    Async::Clock& m_clock;
    OwnWindows m_ownWindows;
    double m_scale;
    Async::SerialQueue m_executor;
};

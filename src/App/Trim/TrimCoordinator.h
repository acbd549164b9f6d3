#pragma once

#include "App/Common/AppPresence.h"
#include "App/Common/TrimOpening.h"
#include "App/Trim/TrimDesktop.h"
#include "App/Trim/TrimMedia.h"
#include "App/Trim/TrimWindowController.h"
#include "Platform/Async/Cancellation.h"
#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewContent.h"
#include "RecordingKit/GIFExport.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class CapturePreferencesStore;
class PreviewPresenting;
namespace Defaults {
class UserDefaults;
}

/// Opens recordings in trim windows and does the work of their toolbars: the trim bar, saving the kept part as a
/// new video or in place of the old one, and GIFs of it. One instance for the life of the app; GUI thread.
class TrimCoordinator final : public QObject, public TrimOpening {
    Q_OBJECT
public:
    /// The components the flow runs on; `system()` gives the real ones.
    struct Environment {
        std::shared_ptr<TrimMedia> media;
        std::shared_ptr<TrimDesktop> desktop;
        /// Raised as windows open; regular while one is open. Unset: the real one, raising nothing.
        std::shared_ptr<AppPresence> presence = std::make_shared<SystemAppPresence>();
        /// Whether an editor window is open: the app stays regular when the last trim window closes.
        std::function<bool()> editorsOpen = [] { return false; };
        std::function<void(const QString&)> log = [](const QString&) {};
        Async::Clock* clock = nullptr;
        Defaults::UserDefaults* defaults = nullptr;

        /// FFmpeg loading, playing and exporting; Qt screens and message boxes.
        static Environment system(Defaults::UserDefaults& defaults);
    };

    TrimCoordinator(PreviewPresenting& preview, CapturePreferencesStore& capturePreferences, AlertPresenter& alerts,
        Environment environment, QObject* parent = nullptr);
    ~TrimCoordinator() override;

    /// The open trim windows, in the order they were opened.
    QList<TrimWindowController*> windows;

    QCoro::Task<> open(QUrl video, std::optional<quint32> displayID) override;
    /// The alert of a video that could not be opened, as an image's: "Couldn't open “name”" and `detail`.
    QCoro::Task<> alertOpenFailure(QUrl video, QString detail);
    void close(TrimWindowController* window);

    // The toolbar's actions.
    void trim(TrimWindowController* window);
    void trimBarEnded(bool ok, TrimWindowController* window);
    void askToSave(TrimWindowController* window);
    void answerSaveQuestion(TrimDesktop::SaveAnswer answer, TrimWindowController* window, Media::TimeRange range);
    void saveTrimmed(TrimWindowController* window, Media::TimeRange range, bool replace);
    void saveGIF(TrimWindowController* window);
    void cancelGIF(TrimWindowController* window);

    /// Whether a GIF of the window is being made.
    bool hasGIFTask(TrimWindowController* window) const { return m_gifTasks.contains(window); }
    /// Cancels the GIFs being made and waits for them (their hidden files removed) and for the saves running.
    QCoro::Task<> prepareForQuit();

    TrimWindowController* existingWindow(const QUrl& url) const;
    /// Where a window for a video of `videoSize` pixels goes on a screen: its size fitted to 80 % of the visible
    /// frame, at least 800 × 360 points, centred.
    static QRectF windowFrame(const QRectF& visibleFrame, double scale, const QSizeF& videoSize);
    /// "the whole video, 12.40 s" or "1.00–3.50 s of 12.40 s", for log lines.
    static QString timingText(const std::optional<Media::TimeRange>& range, const Media::MediaTime& duration);
    /// The text an alert shows for an error.
    static QString errorDescription(const std::exception_ptr& error);

private:
    struct GIFTask {
        Async::CancellationToken cancel;
    };

    void placeWindow(
        const std::optional<TrimDesktop::Screen>& screen, const QSizeF& videoSize, TrimWindowController* window);
    QCoro::Task<bool> waitUntilTrimmable(QPointer<TrimWindowController> window);
    QCoro::Task<> showCard(QUrl file, PreviewVideo::Kind kind, std::optional<quint32> display,
        std::optional<Media::MediaTime> duration);
    QCoro::Task<> showAlert(QString title, std::exception_ptr error);
    TrimActions actionsFor(std::shared_ptr<QPointer<TrimWindowController>> window);
    std::optional<quint32> displayOf(TrimWindowController* window) const;

    static QCoro::Task<> openFile(QPointer<TrimCoordinator> self, QUrl video, std::optional<quint32> displayID);
    static QCoro::Task<> saveTask(QPointer<TrimCoordinator> self, QPointer<TrimWindowController> window,
        std::shared_ptr<TrimModel> model, Media::TimeRange range, QUrl destination, bool replace, Async::Instant start);
    static QCoro::Task<> gifTask(QPointer<TrimCoordinator> self, QPointer<TrimWindowController> window,
        std::shared_ptr<TrimModel> model, TrimWindowController* key, QUrl folder, QString base,
        Media::TimeRange range, int width, GIFExport::Size size, Async::Instant start, Async::CancellationToken cancel);

    PreviewPresenting& m_preview;
    CapturePreferencesStore& m_capturePreferences;
    AlertPresenter& m_alerts;
    Environment m_env;
    QHash<TrimWindowController*, GIFTask> m_gifTasks;
    int m_running = 0;
};

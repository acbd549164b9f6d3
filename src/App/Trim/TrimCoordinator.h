#pragma once

#include "App/Common/TrimOpening.h"
#include "App/Trim/TrimWindowController.h"
#include "Platform/Async/Cancellation.h"
#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewContent.h"
#include "RecordingKit/GIFExport.h"
#include "RecordingKit/VideoTrim.h"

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
    /// What opening a video learns before a window is made.
    struct VideoInfo {
        double naturalWidth = 0;
        double naturalHeight = 0;
        Media::MediaTime duration;
    };
    /// A display as the trim flow places windows on it.
    struct Screen {
        std::optional<quint32> displayID;
        /// Without panels and docks, in Qt's virtual-desktop coordinates.
        QRectF visibleFrame;
        /// Pixels per point.
        double scale = 1;
    };
    /// The first frame and length of a saved file, for its card.
    struct CardFrame {
        QImage image;
        Media::MediaTime duration = Media::MediaTime::zero();
    };
    enum class SaveAnswer { newVideo, replace, cancel };

    /// The components the flow runs on; `system()` gives the real ones.
    struct Environment {
        /// Loads the video's first video track's size and the duration, off the GUI thread. Throws when the file is
        /// not a movie, is damaged or has no video track.
        std::function<QCoro::Task<VideoInfo>(QUrl)> load;
        std::function<TrimPlayer*(QUrl)> makePlayer;
        std::function<QCoro::Task<>(QUrl, Media::TimeRange, QUrl)> exportRange;
        std::function<QCoro::Task<VideoTrim::Replaced>(QUrl, Media::TimeRange, QUrl, VideoTrim::Trash)> replace;
        VideoTrim::Trash trash;
        std::function<QCoro::Task<GIFExport::Summary>(QUrl, std::optional<Media::TimeRange>, int, QUrl,
            GIFExport::Progress, Async::CancellationToken)>
            exportGIF;
        /// The first frame (at most 480 × 480 for a video) and length of a file; a null image when there is none.
        std::function<QCoro::Task<CardFrame>(QUrl, PreviewVideo::Kind)> cardFrame;
        /// Shows the Save question on the window as a sheet; calls back with the answer.
        std::function<void(TrimWindowController&, std::function<void(SaveAnswer)>)> askSaveQuestion;
        /// The screen of a display number; with none, the main screen. None when there is no such screen.
        std::function<std::optional<Screen>(std::optional<quint32>)> screen;
        /// The display number of the screen a window is on.
        std::function<std::optional<quint32>(QWidget*)> displayOf;
        std::function<void()> activate = [] {};
        /// True: the app shows as a regular app with windows; false: a tray app only (kept as state on Linux).
        std::function<void(bool)> setRegularActivation = [](bool) {};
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
    void answerSaveQuestion(SaveAnswer answer, TrimWindowController* window, Media::TimeRange range);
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

    void placeWindow(const std::optional<Screen>& screen, const QSizeF& videoSize, TrimWindowController* window);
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

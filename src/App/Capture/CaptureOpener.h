#pragma once

#include <QObject>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class DiagnosticsModel;

/// Routes files handed to the app: PNG, JPEG and HEIC images to the editors (which read them off the GUI thread
/// and report their own failures), MP4 videos to a trim window, anything else logged and ignored. Videos come from
/// outside (another start, the Open… panel): each is checked off the GUI thread, one after the other, and opened
/// only when it is a regular file; a missing or refused one gives one log line and the alert an image gets.
class CaptureOpener : public QObject {
    Q_OBJECT
public:
    using OpenImage = std::function<void(const QUrl&)>;
    using Open = std::function<void(const QUrl&)>;

    /// `openImage` and `openVideo` reach the editor and trim coordinators; `captureFolder` answers where the
    /// Open… panel starts.
    CaptureOpener(OpenImage openImage, Open openVideo, std::function<QString()> captureFolder,
        DiagnosticsModel& diagnostics, QObject* parent = nullptr);

    void open(const QList<QUrl>& urls);
    void showOpenPanel();

    /// What `open` does with a file of this extension (without the dot, any letter case).
    enum class Route { image, video, ignored };
    static Route routeForExtension(const QString& extension);

    /// The MIME types of the files the Open… panel offers: PNG, JPEG, HEIC and MP4.
    static const QStringList& openableTypes();
    /// The Open… panel's name filters, made from the patterns the MIME database gives `openableTypes` that `open`
    /// routes to an editor or a trim window, in lower and upper case: all of them first, then each type on its own.
    static QStringList openPanelFilters();

    /// Shows that a video could not be opened, with the sentence that says why; set by the app once it is built.
    std::function<void(const QUrl&, const QString&)> videoFailed;

    /// Files routed but not opened yet.
    qsizetype pendingFiles() const { return m_queue.size() + (m_draining ? 1 : 0); }

private:
    void openNext();

    OpenImage m_openImage;
    Open m_openVideo;
    std::function<QString()> m_captureFolder;
    DiagnosticsModel& m_diagnostics;
    QList<QUrl> m_queue;
    bool m_draining = false;
};

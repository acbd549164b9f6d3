#pragma once

#include <QObject>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class DiagnosticsModel;

/// Routes files handed to the app: PNG, JPEG and HEIC images to an editor, MP4 videos to a trim window,
/// anything else logged and ignored. Files come from outside (another start, the Open… panel): each is opened
/// off the GUI thread, one after the other, and only when it is a regular file; an image is decoded there too.
/// A file that is missing, refused or unreadable gives one log line.
class CaptureOpener : public QObject {
    Q_OBJECT
public:
    using OpenImage = std::function<void(const QUrl&, const QImage&)>;
    using Open = std::function<void(const QUrl&)>;

    /// `openImage` and `openVideo` reach the editor and trim coordinators; `captureFolder` answers where the
    /// Open… panel starts.
    CaptureOpener(OpenImage openImage, Open openVideo, std::function<QString()> captureFolder,
        DiagnosticsModel& diagnostics, QObject* parent = nullptr);

    void open(const QList<QUrl>& urls);
    void showOpenPanel();

    /// Files routed but not opened yet.
    qsizetype pendingFiles() const { return m_queue.size() + (m_draining ? 1 : 0); }

private:
    struct Request {
        QUrl url;
        bool image = false;
    };

    void openNext();

    OpenImage m_openImage;
    Open m_openVideo;
    std::function<QString()> m_captureFolder;
    DiagnosticsModel& m_diagnostics;
    QList<Request> m_queue;
    bool m_draining = false;
};

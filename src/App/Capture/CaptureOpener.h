#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class DiagnosticsModel;

/// Routes files handed to the app: PNG, JPEG and HEIC images to an editor, MP4 videos to a trim window,
/// anything else logged and ignored.
class CaptureOpener : public QObject {
    Q_OBJECT
public:
    using Open = std::function<void(const QUrl&)>;

    /// `openImage` and `openVideo` reach the editor and trim coordinators; `captureFolder` answers where the
    /// Open… panel starts.
    CaptureOpener(Open openImage, Open openVideo, std::function<QString()> captureFolder, DiagnosticsModel& diagnostics,
        QObject* parent = nullptr);

    void open(const QList<QUrl>& urls);
    void showOpenPanel();

private:
    Open m_openImage;
    Open m_openVideo;
    std::function<QString()> m_captureFolder;
    DiagnosticsModel& m_diagnostics;
};

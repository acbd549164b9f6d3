#include "App/Capture/CaptureOpener.h"

#include "App/Shell/DiagnosticsModel.h"
#include "CaptureKit/ImageFormat.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTimer>

CaptureOpener::CaptureOpener(Open openImage, Open openVideo, std::function<QString()> captureFolder,
    DiagnosticsModel& diagnostics, QObject* parent)
    : QObject(parent)
    , m_openImage(std::move(openImage))
    , m_openVideo(std::move(openVideo))
    , m_captureFolder(std::move(captureFolder))
    , m_diagnostics(diagnostics)
{
}

void CaptureOpener::open(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        const QString extension = QFileInfo(url.path()).suffix().toLower();
        if (url.isLocalFile() && ImageFormat::fromFileExtension(extension)) {
            m_diagnostics.log(QStringLiteral("Asked to open an image (.%1)").arg(extension));
            // Each file opens on its own turn of the event loop, as a task of its own would.
            QTimer::singleShot(0, this, [this, url]() { m_openImage(url); });
            continue;
        }
        if (url.isLocalFile() && !extension.isEmpty()) {
            const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
            if (type.inherits(QStringLiteral("video/mp4"))) {
                m_diagnostics.log(QStringLiteral("Asked to open a video (.%1)").arg(extension));
                QTimer::singleShot(0, this, [this, url]() { m_openVideo(url); });
                continue;
            }
        }
        m_diagnostics.log(
            QStringLiteral("Asked to open something that isn't a PNG, JPEG, HEIC or MP4 (.%1), ignored").arg(extension));
    }
}

void CaptureOpener::showOpenPanel()
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowTitle(tr("Choose images to edit or videos to trim."));
    dialog.setNameFilter(tr("Images and videos") + QStringLiteral(" (*.png *.jpg *.jpeg *.heic *.mp4 *.PNG *.JPG *.JPEG *.HEIC *.MP4)"));
    const QString folder = m_captureFolder ? m_captureFolder() : QString();
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        dialog.setDirectory(folder);
    dialog.show();
    dialog.activateWindow();
    m_diagnostics.log(QStringLiteral("Open…: panel shown"));
    if (dialog.exec() != QDialog::Accepted) {
        m_diagnostics.log(QStringLiteral("Open…: cancelled"));
        return;
    }
    const QList<QUrl> urls = dialog.selectedUrls();
    m_diagnostics.log(QStringLiteral("Open…: %1 file(s) chosen").arg(urls.size()));
    open(urls);
}

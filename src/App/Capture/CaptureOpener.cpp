#include "App/Capture/CaptureOpener.h"

#include "App/Shell/DiagnosticsModel.h"
#include "CaptureKit/ImageFormat.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QPointer>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>

namespace {

using SystemLog::escapeControlCharacters;

/// Why a video may not be opened; empty when it may.
QString checkVideo(const QString& path)
{
    try {
        Files::checkRegularFile(path, false);
        return {};
    } catch (const Files::FileError& error) {
        if (error.code() == EINVAL)
            return QStringLiteral("not a regular file");
        if (error.code() == ELOOP)
            return QStringLiteral("a symbolic link");
        return QString::fromLocal8Bit(std::strerror(error.code()));
    }
}

} // namespace

CaptureOpener::CaptureOpener(OpenImage openImage, Open openVideo, std::function<QString()> captureFolder,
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
        // The extension comes from outside: a name may hold a line feed, which must not forge a line of the log.
        const QString extension = escapeControlCharacters(QFileInfo(url.path()).suffix().toLower());
        if (url.isLocalFile() && ImageFormat::fromFileExtension(extension)) {
            m_diagnostics.log(QStringLiteral("Asked to open an image (.%1)").arg(extension));
            m_openImage(url);
            continue;
        }
        if (url.isLocalFile() && !extension.isEmpty()) {
            const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
            if (type.inherits(QStringLiteral("video/mp4"))) {
                m_diagnostics.log(QStringLiteral("Asked to open a video (.%1)").arg(extension));
                m_queue.append(url);
                continue;
            }
        }
        m_diagnostics.log(
            QStringLiteral("Asked to open something that isn't a PNG, JPEG, HEIC or MP4 (.%1), ignored").arg(extension));
    }
    if (!m_draining)
        openNext();
}

void CaptureOpener::openNext()
{
    if (m_queue.isEmpty()) {
        m_draining = false;
        return;
    }
    m_draining = true;
    const QUrl url = m_queue.takeFirst();
    // Each file is checked on a worker: a FIFO or a slow disk never holds the shortcuts, the tray or the socket.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, url]() {
        const QString error = watcher->result();
        watcher->deleteLater();
        if (!error.isEmpty()) {
            m_diagnostics.log(QStringLiteral("Couldn't open %1: %2")
                                  .arg(escapeControlCharacters(QFileInfo(url.toLocalFile()).fileName()), error));
        } else {
            m_openVideo(url);
        }
        openNext();
    });
    watcher->setFuture(QtConcurrent::run(checkVideo, url.toLocalFile()));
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

#include "App/Capture/CaptureOpener.h"

#include "App/Common/DiagnosticsModel.h"
#include "CaptureKit/ImageFormat.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/SystemLog/SystemLog.h"
#include "ZevizuZur/CocoaError.h"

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

/// Why a video may not be opened, in a word for the log and in a sentence for the user; empty when it may.
std::pair<QString, QString> checkVideo(const QUrl& url)
{
    try {
        Files::checkRegularFile(Files::localPath(url), false);
        return {};
    } catch (const Files::FileError& error) {
        // The sentences of an image that could not be read, so a movie that is gone says so as a picture does.
        switch (error.code()) {
        case EINVAL:
            return { QStringLiteral("not a regular file"), CocoaError(CocoaError::fileReadCorruptFile, url).localizedDescription() };
        case EISDIR:
            return { QString::fromLocal8Bit(std::strerror(error.code())),
                CocoaError(CocoaError::fileReadCorruptFile, url).localizedDescription() };
        case ELOOP:
            return { QStringLiteral("a symbolic link"), CocoaError(CocoaError::fileReadCorruptFile, url).localizedDescription() };
        case ENOENT:
        case ENOTDIR:
            return { QString::fromLocal8Bit(std::strerror(error.code())),
                CocoaError(CocoaError::fileReadNoSuchFile, url).localizedDescription() };
        case EACCES:
        case EPERM:
            return { QString::fromLocal8Bit(std::strerror(error.code())),
                CocoaError(CocoaError::fileReadNoPermission, url).localizedDescription() };
        default:
            return { QString::fromLocal8Bit(std::strerror(error.code())), error.description() };
        }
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
        const Route route = url.isLocalFile() ? routeForExtension(extension) : Route::ignored;
        if (route == Route::image) {
            m_diagnostics.log(QStringLiteral("Asked to open an image (.%1)").arg(extension));
            m_openImage(url);
            continue;
        }
        if (route == Route::video) {
            m_diagnostics.log(QStringLiteral("Asked to open a video (.%1)").arg(extension));
            m_queue.append(url);
            continue;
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
    using Check = std::pair<QString, QString>;
    auto* watcher = new QFutureWatcher<Check>(this);
    connect(watcher, &QFutureWatcher<Check>::finished, this, [this, watcher, url]() {
        const auto [error, sentence] = watcher->result();
        watcher->deleteLater();
        if (!error.isEmpty()) {
            m_diagnostics.log(QStringLiteral("Couldn't open %1: %2")
                                  .arg(escapeControlCharacters(QFileInfo(Files::localPath(url)).fileName()), error));
            if (videoFailed)
                videoFailed(url, sentence);
        } else {
            m_openVideo(url);
        }
        openNext();
    });
    watcher->setFuture(QtConcurrent::run(checkVideo, url));
}

CaptureOpener::Route CaptureOpener::routeForExtension(const QString& extension)
{
    if (ImageFormat::fromFileExtension(extension))
        return Route::image;
    if (extension.isEmpty())
        return Route::ignored;
    const QMimeType type
        = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    return type.inherits(QStringLiteral("video/mp4")) ? Route::video : Route::ignored;
}

const QStringList& CaptureOpener::openableTypes()
{
    static const QStringList types { QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
        QStringLiteral("image/heic"), QStringLiteral("video/mp4") };
    return types;
}

QStringList CaptureOpener::openPanelFilters()
{
    const QMimeDatabase database;
    QStringList all;
    QStringList each;
    for (const QString& name : openableTypes()) {
        const QMimeType type = database.mimeTypeForName(name);
        if (!type.isValid())
            continue;
        // Cameras and other systems name files "IMG_0001.JPG"; a pattern matches letter case as written in some
        // dialogs (GTK's), so each pattern comes in upper case too.
        QStringList patterns;
        for (const QString& glob : type.globPatterns()) {
            // The database knows more names for these types than the editors save back to (JPEG's "jpe",
            // HEIF's "heif" and "hif"); a file the panel lets the user choose has to open.
            if (!glob.startsWith(QStringLiteral("*.")) || routeForExtension(glob.mid(2)) == Route::ignored)
                continue;
            patterns.append(glob);
            if (glob.toUpper() != glob)
                patterns.append(glob.toUpper());
        }
        if (patterns.isEmpty())
            continue;
        all.append(patterns);
        each.append(QStringLiteral("%1 (%2)").arg(type.comment(), patterns.join(u' ')));
    }
    // All of them at first, as one choice; each type on its own after it.
    return QStringList { QStringLiteral("%1 (%2)").arg(tr("Images and videos"), all.join(u' ')) } + each;
}

void CaptureOpener::showOpenPanel()
{
    QFileDialog dialog;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowTitle(tr("Choose images to edit or videos to trim."));
    dialog.setNameFilters(openPanelFilters());
    const QString folder = m_captureFolder ? m_captureFolder() : QString();
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        dialog.setDirectory(folder);
    // Shown before `exec` so that it can be brought forward: a dialog already visible when `exec` runs only
    // becomes modal through its own modality.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.raise();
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

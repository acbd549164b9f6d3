#include "App/Capture/PreviewsFolder.h"

#include "CoreKit/AppInfo.h"
#include "Platform/Files/FileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

#include <cerrno>
#include <sys/stat.h>

PreviewsFolder::PreviewsFolder(QString directory, Async::Clock& clock)
    : m_directory(QDir::cleanPath(QFileInfo(directory).absoluteFilePath()))
    , m_clock(clock)
{
}

QString PreviewsFolder::defaultDirectory()
{
    return AppInfo::runtimeDirectory() + QStringLiteral("/Previews");
}

QString PreviewsFolder::makeFolder() const
{
    // The app's folder in the runtime folder holds the previews folder: both are ours alone.
    Files::makePrivateDirectory(m_directory);
    const QString folder = m_directory + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throw Files::FileError(QStringLiteral("mkdir"), folder, errno);
    return folder;
}

bool PreviewsFolder::discard(const QUrl& temporaryFile) const
{
    if (!temporaryFile.isLocalFile())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(temporaryFile.toLocalFile()).absolutePath());
    const QString parent = QDir::cleanPath(QFileInfo(folder).absolutePath());
    if (parent != m_directory || folder == m_directory)
        return false;
    m_clock.schedule(removalDelay, [folder]() {
        // Off the GUI thread: the folder may hold a large image. A failed removal is left for the next launch.
        (void)QtConcurrent::run([folder]() { QDir(folder).removeRecursively(); });
    });
    return true;
}

void PreviewsFolder::removeAll() const
{
    QDir(m_directory).removeRecursively();
}

#include "App/Output/PreviewsFolder.h"

#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/PrivateDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent>

#include <cerrno>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

struct PreviewsFolder::State {
    std::mutex mutex;
    bool off = false;
};

namespace {

// The previews folder, the app's folder and the runtime folder: the whole chain is checked on each use.
constexpr int checkedAncestors = 2;

} // namespace

PreviewsFolder::PreviewsFolder(QString directory, Async::Clock& clock)
    : m_directory(QDir::cleanPath(QFileInfo(directory).absoluteFilePath()))
    , m_clock(clock)
    , m_state(std::make_shared<State>())
{
}

QString PreviewsFolder::defaultDirectory()
{
    return AppInfo::runtimeDirectory() + QStringLiteral("/Previews");
}

bool PreviewsFolder::isAvailable() const
{
    std::lock_guard lock(m_state->mutex);
    return !m_state->off;
}

Files::Descriptor PreviewsFolder::open(bool create) const
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->off)
            throw Files::FileError(QStringLiteral("use previews folder"), m_directory, EPERM);
    }
    try {
        return Files::openPrivateDirectory(m_directory, checkedAncestors, create);
    } catch (const Files::FileError& error) {
        // Nothing there yet is no reason to stop; anything else means another user could prepare what we would
        // write into or remove, so the folder is not used again in this run.
        if (error.code() == ENOENT && !create)
            throw;
        std::lock_guard lock(m_state->mutex);
        if (!m_state->off) {
            m_state->off = true;
            Log::capture().error(QStringLiteral("Previews folder %1 is not this user's alone (%2): previews are off "
                                                "for this run")
                                     .arg(m_directory, error.description()));
        }
        throw;
    }
}

QString PreviewsFolder::makeFolder() const
{
    const Files::Descriptor previews = open(true);
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (::mkdirat(previews.get(), Files::encodeName(name).constData(), 0700) != 0)
        throw Files::FileError(QStringLiteral("mkdir"), m_directory + QLatin1Char('/') + name, errno);
    return m_directory + QLatin1Char('/') + name;
}

bool PreviewsFolder::discard(const QUrl& temporaryFile) const
{
    if (!temporaryFile.isLocalFile())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(Files::localPath(temporaryFile)).absolutePath());
    const QString parent = QDir::cleanPath(QFileInfo(folder).absolutePath());
    if (parent != m_directory || folder == m_directory)
        return false;
    const QString name = QFileInfo(folder).fileName();
    m_clock.schedule(removalDelay, [self = *this, name]() {
        // Off the GUI thread: the folder may hold a large image. A failed removal is left for the next launch.
        (void)QtConcurrent::run([self, name]() {
            try {
                const Files::Descriptor previews = self.open(false);
                Files::removeTree(previews.get(), name);
            } catch (const Files::FileError&) {
            }
        });
    });
    return true;
}

void PreviewsFolder::removeAll() const
{
    if (Files::isAbsent(m_directory))
        return;
    try {
        const Files::Descriptor previews = open(false);
        DIR* listing = ::fdopendir(::dup(previews.get()));
        if (!listing)
            throw Files::FileError(QStringLiteral("open"), m_directory, errno);
        QStringList names;
        while (const dirent* entry = ::readdir(listing)) {
            const QString name = Files::decodeName(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names.append(name);
        }
        ::closedir(listing);
        for (const QString& name : names)
            Files::removeTree(previews.get(), name);
        // The folder was just checked to be a real one inside private folders: its name can be trusted.
        ::rmdir(Files::encodeName(m_directory).constData());
    } catch (const Files::FileError& error) {
        // A failed check has said so already.
        if (error.code() != ENOENT && isAvailable())
            Log::capture().error(QStringLiteral("Previews not removed: %1").arg(error.description()));
    }
}

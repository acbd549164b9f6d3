/*
 * Keeps a small text log in two files and copies both to the pasteboard on request. log() stamps a
 * message and hands it to appendLine(), which rotates the files when needed and appends. copyLog()
 * reads the files back and puts header() in front. Both get their folder from logDirectory(),
 * which creates it on demand, and file failures end in a dropped line or a false result.
 */
#include "App/Common/DiagnosticsModel.h"

#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Pasteboard/Pasteboard.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString currentName = QStringLiteral("diagnostics.log");
const QString previousName = QStringLiteral("diagnostics.1.log");

} // namespace

DiagnosticsModel::DiagnosticsModel(
    Pasteboard::Pasteboard& pasteboard, DirectoryProvider applicationSupport, Now now, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_applicationSupport(applicationSupport ? std::move(applicationSupport) : DirectoryProvider(&AppInfo::applicationSupportDirectory))
    , m_now(now ? std::move(now) : Now(&QDateTime::currentDateTime))
{
}

QString DiagnosticsModel::formatTimeOfDay(const QDateTime& moment)
{
    // The locale's long time format minus its time-zone part: hours, minutes and seconds, 12- or 24-hour as
    // the locale says.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // In a Qt time format "t" stands for the time zone: "HH:mm:ss t" becomes "HH:mm:ss" after the
    // trim.
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    if (!format.contains(QLatin1Char('s')))
        format = QStringLiteral("HH:mm:ss");
    return QLocale::system().toString(moment.toLocalTime().time(), format);
}

void DiagnosticsModel::log(const QString& message)
{
    // The system log comes first, so the message gets there even when the file can't be written.
    Log::app().info(message);
    appendLine(formatTimeOfDay(m_now()) + QStringLiteral("  ") + message);
}

QString DiagnosticsModel::logDirectory() const
{
    const QString dir = m_applicationSupport() + QStringLiteral("/Diagnostics");
    Files::makeDirectories(dir, 0700);
    return dir;
}

void DiagnosticsModel::appendLine(const QString& line)
{
    QString dir;
    try {
        dir = logDirectory();
    } catch (const std::exception&) {
        return;
    }
    const QString path = dir + QLatin1Char('/') + currentName;
    const QByteArray bytes = line.toUtf8() + '\n';
    const QByteArray nativePath = Files::encodeName(path);

    struct stat st {};
    // The size is tested with the new line included: 524,280 bytes plus a 20-byte line make
    // 524,300, over 524,288, so the file is rotated first. Reaching the threshold exactly doesn't
    // rotate. When there is no file yet, stat() fails and the open below creates it.
    if (::stat(nativePath.constData(), &st) == 0 && st.st_size + bytes.size() > rotationThreshold) {
        // Only one older file is kept, so each rotation discards the one before.
        const QByteArray previous = Files::encodeName(dir + QLatin1Char('/') + previousName);
        ::unlink(previous.constData());
        ::rename(nativePath.constData(), previous.constData());
    }

    // One open that creates or appends: a failed open never falls back to rewriting the file from scratch,
    // which would wipe the log.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    try {
        Files::writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()), path);
    } catch (const Files::FileError&) {
    }
    ::close(fd);
}

QString DiagnosticsModel::header() const
{
    const QString system = QStringLiteral("Linux %1 (kernel %2)")
                               .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
    return QStringLiteral("Vantorelle %1, %2, copied %3\n")
        .arg(AppInfo::versionText(), system, m_now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
}

bool DiagnosticsModel::copyLog()
{
    QString dir;
    try {
        dir = logDirectory();
    } catch (const std::exception&) {
        return false;
    }
    QString joined;
    // A file that is missing or isn't valid UTF-8 is left out whole; the header is copied even if
    // both are.
    for (const QString& name : {previousName, currentName}) {
        auto bytes = Files::readAll(dir + QLatin1Char('/') + name);
        if (!bytes)
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(*bytes);
        if (decoder.hasError())
            continue;
        joined += text;
    }
    // Cleared only now, so a missing folder leaves the user's pasteboard as it was.
    m_pasteboard.clearContents();
    return m_pasteboard.writeString(header() + joined);
}

#include "Platform/FileManager/FileManager.h"
#include "Platform/Files/FileNames.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace FileManager {

SystemFileManager::SystemFileManager(Opener opener, int revealTimeoutMs)
    : m_opener(opener ? std::move(opener) : Opener([](const QUrl& url) { QDesktopServices::openUrl(url); }))
    , m_revealTimeoutMs(revealTimeoutMs)
{
}

void SystemFileManager::revealInFileManager(const QUrl& file)
{
    if (!file.isLocalFile())
        return;
    const QUrl folder = Files::fileUrl(QFileInfo(Files::localPath(file)).absolutePath());
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_opener(folder);
        return;
    }
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    message << QStringList { file.toString(QUrl::FullyEncoded) } << QString();
    // Never waited for on the GUI thread: with no file manager on the bus the daemon may try to start one, and the
    // app must stay responsive meanwhile. The bound on the wait only decides when to fall back to the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, m_revealTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [opener = m_opener, folder](QDBusPendingCallWatcher* call) {
            if (call->isError())
                opener(folder);
            call->deleteLater();
        });
}

void SystemFileManager::openURL(const QUrl& url)
{
    if (url.isValid())
        m_opener(url);
}

} // namespace FileManager

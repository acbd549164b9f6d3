#include "Platform/FileManager/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>

namespace FileManager {

bool SystemFileManager::showItemsOverDBus(const QUrl& file, int timeoutMs)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    message << QStringList { file.toString(QUrl::FullyEncoded) } << QString();
    // A bounded wait: with no file manager on the bus the daemon may try to activate one, and the user must
    // not be left waiting on a service that will never come.
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SystemFileManager::revealInFileManager(const QUrl& file)
{
    if (!file.isLocalFile())
        return;
    if (showItemsOverDBus(file))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

void SystemFileManager::openURL(const QUrl& url)
{
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

} // namespace FileManager

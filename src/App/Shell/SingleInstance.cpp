#include "App/Shell/SingleInstance.h"

#include "CoreKit/AppInfo.h"
#include "Platform/Files/FileOperations.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>


namespace {

// A message is one JSON array of URL strings on one line; larger is refused so a stray client cannot make us
// buffer without end.
constexpr qint64 maximumMessage = 1 << 20;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(socketPath.isEmpty()
              ? AppInfo::runtimeDirectory() + QStringLiteral("/instance")
              : std::move(socketPath))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QStringList SingleInstance::fileArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QStringList urls;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        const QUrl given(argument);
        if (given.isValid() && given.scheme() == QLatin1String("file")) {
            urls.append(given.toString());
            continue;
        }
        urls.append(QUrl::fromLocalFile(QDir(workingDirectory).absoluteFilePath(argument)).toString());
    }
    return urls;
}

bool SingleInstance::handOverToRunningInstance(const QStringList& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(files)).toJson(QJsonDocument::Compact) + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has taken the files.
    if (!socket.waitForReadyRead(timeoutMs))
        return false;
    return socket.readAll().startsWith("ok");
}

bool SingleInstance::listen()
{
    // The socket's folder must be ours alone: anyone who can write there could pose as the running instance.
    try {
        Files::makePrivateDirectory(QFileInfo(m_socketPath).absolutePath());
    } catch (const Files::FileError&) {
        return false;
    }

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        // Nobody answered on it (handOver failed first), so the socket is left from a process that died.
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, client, [this, client]() {
                if (client->bytesAvailable() > maximumMessage) {
                    client->abort();
                    return;
                }
                if (!client->canReadLine())
                    return;
                const QJsonDocument document = QJsonDocument::fromJson(client->readLine());
                QStringList urls;
                for (const auto& value : document.array()) {
                    const QUrl url(value.toString());
                    if (url.isValid() && url.isLocalFile())
                        urls.append(url.toString());
                }
                client->write("ok\n");
                client->flush();
                if (!urls.isEmpty() || document.isArray())
                    Q_EMIT filesReceived(urls);
            });
        }
    });
    return true;
}

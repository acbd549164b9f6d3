#include "App/Shell/SingleInstance.h"

#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/PrivateDirectory.h"
#include "Platform/Session/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace Channel = Session::InstanceChannel;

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

void SingleInstance::turnOff(const QString& reason)
{
    if (m_off)
        return;
    m_off = true;
    Log::app().error(QStringLiteral("Single instance off for this run: %1").arg(reason));
}

bool SingleInstance::checkFolder(bool create)
{
    if (m_off)
        return false;
    // The socket's folder and the runtime folder must be ours alone: anyone who can write there could pose as the
    // running instance and swallow the files, or keep the app from starting.
    try {
        Files::openPrivateDirectory(QFileInfo(m_socketPath).absolutePath(), 1, create);
        return true;
    } catch (const Files::FileError& error) {
        if (error.code() == ENOENT && !create)
            return false;
        turnOff(QStringLiteral("the folder of its socket is not this user's alone (%1)").arg(error.description()));
        return false;
    }
}

SingleInstance::HandOver SingleInstance::handOverToRunningInstance(const QStringList& files, int timeoutMs)
{
    if (!checkFolder(false))
        return m_off ? HandOver::unavailable : HandOver::noInstance;
    QString detail;
    switch (Channel::handOver(m_socketPath, files, timeoutMs, &detail)) {
    case Channel::HandOver::handedOver:
        return HandOver::handedOver;
    case Channel::HandOver::noInstance:
        return HandOver::noInstance;
    case Channel::HandOver::busy:
        Log::app().error(QStringLiteral("The running instance did not take the files: %1").arg(detail));
        return HandOver::busy;
    case Channel::HandOver::refused:
        turnOff(QStringLiteral("nothing handed over to %1: %2").arg(m_socketPath, detail));
        return HandOver::unavailable;
    }
    return HandOver::unavailable;
}

bool SingleInstance::listen()
{
    if (!checkFolder(true))
        return false;
    m_server = new QLocalServer(this);
    // No access option: Qt would make the socket elsewhere and rename it into place, over the socket of an
    // instance that is running. Bound in place, an existing socket stops it; the folder keeps others out.
    if (!m_server->listen(m_socketPath)) {
        // Only a socket whose connection is refused is left from a process that ended; one that answers late
        // belongs to an instance that is running, and stays its own.
        if (m_server->serverError() != QAbstractSocket::AddressInUseError || !Channel::isStale(m_socketPath)) {
            Log::app().error(QStringLiteral("Could not listen on %1: %2").arg(m_socketPath, m_server->errorString()));
            return false;
        }
        QLocalServer::removeServer(m_socketPath);
        if (!m_server->listen(m_socketPath))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve()
{
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        // The folder keeps other users out, unless its modes were loosened behind our back: the peer's own
        // credentials decide.
        struct ucred peer {};
        socklen_t length = sizeof peer;
        if (::getsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0
            || peer.uid != ::geteuid()) {
            Log::app().error(QStringLiteral("Single instance: refused a connection of user %1 (process %2)")
                                 .arg(qint64(peer.uid))
                                 .arg(qint64(peer.pid)));
            client->abort();
            client->deleteLater();
            continue;
        }
        if (m_connections >= maximumConnections) {
            client->abort();
            client->deleteLater();
            continue;
        }
        ++m_connections;
        connect(client, &QObject::destroyed, this, [this]() { --m_connections; });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        auto* idle = new QTimer(client);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, client, [client]() {
            client->abort();
            client->deleteLater();
        });
        idle->start(idleTimeoutMs);
        auto reader = std::make_shared<Channel::Reader>();
        connect(client, &QLocalSocket::readyRead, client, [this, client, idle, reader]() {
            QList<QByteArray> lines;
            if (!reader->append(client->readAll(), lines)) {
                client->abort();
                client->deleteLater();
                return;
            }
            // Every line is a message of its own, answered on its own: a long list comes as several.
            for (const QByteArray& line : lines) {
                const auto urls = Channel::decode(line);
                client->write("ok\n");
                idle->start(idleTimeoutMs);
                if (urls)
                    Q_EMIT filesReceived(*urls);
            }
            client->flush();
        });
    }
}

std::optional<int> SingleInstance::start(const QStringList& files)
{
    switch (handOverToRunningInstance(files)) {
    case HandOver::handedOver:
        return 0;
    case HandOver::busy:
        std::fprintf(stderr, "vantorelle: the running instance did not answer in time; nothing was handed over\n");
        return 1;
    case HandOver::noInstance:
        if (!listen())
            Log::app().error(QStringLiteral("Could not listen for files handed over by a later start"));
        return std::nullopt;
    case HandOver::unavailable:
        return std::nullopt;
    }
    return std::nullopt;
}

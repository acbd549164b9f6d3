#include "App/Shell/SingleInstance.h"

#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/PrivateDirectory.h"
#include "Platform/Session/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Channel = Session::InstanceChannel;

/// One accepted connection: cuts what arrives into messages, answers each, and ends when it idles, breaks or sends a
/// line longer than a message may be. Each wake-up does one read or one round of writes and returns to the event
/// loop, so a slow, endless or flooding peer never holds the GUI thread.
class SingleInstance::Connection : public QObject {
public:
    Connection(SingleInstance& owner, Files::Descriptor socket)
        : QObject(&owner)
        , m_owner(owner)
        , m_socket(std::move(socket))
        , m_reading(m_socket.get(), QSocketNotifier::Read)
        , m_writing(m_socket.get(), QSocketNotifier::Write)
    {
        ++m_owner.m_connections;
        m_writing.setEnabled(false);
        connect(&m_reading, &QSocketNotifier::activated, this, &Connection::read);
        connect(&m_writing, &QSocketNotifier::activated, this, &Connection::send);
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, &Connection::close);
        m_idle.start(m_owner.idleTimeoutMs);
    }
    ~Connection() override { end(); }

    /// Ends the connection now, so the peer sees it closed, and lets the object go once the event loop is back.
    void close()
    {
        end();
        deleteLater();
    }

private:
    void end()
    {
        if (!m_socket.isValid())
            return;
        // The notifiers leave the event loop before the descriptor closes and its number can be given out again.
        m_reading.setEnabled(false);
        m_writing.setEnabled(false);
        m_idle.stop();
        m_socket = Files::Descriptor();
        --m_owner.m_connections;
    }

    void read()
    {
        char buffer[64 * 1024];
        const ssize_t n = ::recv(m_socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            close();
            return;
        }
        QList<QByteArray> lines;
        if (!m_reader.append(QByteArray::fromRawData(buffer, n), lines)) {
            close();
            return;
        }
        // Every line is a message of its own, answered on its own: a long list comes as several.
        QList<QStringList> messages;
        for (const QByteArray& line : lines) {
            if (auto urls = Channel::decode(line))
                messages.append(std::move(*urls));
            m_answers += "ok\n";
        }
        if (!lines.isEmpty())
            m_idle.start(m_owner.idleTimeoutMs);
        send();
        // Answered first, and nothing of the connection's touched after: opening the files may take a while or turn
        // the event loop, in which this connection (or the whole instance) may end.
        const QPointer<SingleInstance> owner(&m_owner);
        for (const QStringList& urls : messages) {
            if (!owner)
                return;
            Q_EMIT owner->filesReceived(urls);
        }
    }

    void send()
    {
        while (!m_answers.isEmpty()) {
            const ssize_t n = ::send(m_socket.get(), m_answers.constData(), size_t(m_answers.size()), MSG_NOSIGNAL);
            if (n > 0)
                m_answers.remove(0, n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && errno == EAGAIN)
                break;
            else
                m_answers.clear(); // the peer reads no more; the next read tells whether it is gone
        }
        // Nothing more is read until the answers have gone: a peer that writes and never reads makes nothing pile
        // up here, and once it can send no more, its idle time runs out.
        m_writing.setEnabled(!m_answers.isEmpty());
        m_reading.setEnabled(m_answers.isEmpty());
    }

    SingleInstance& m_owner;
    Files::Descriptor m_socket;
    Channel::Reader m_reader;
    QByteArray m_answers;
    QSocketNotifier m_reading;
    QSocketNotifier m_writing;
    QTimer m_idle;
};

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
    if (m_socketPath.isEmpty()) {
        m_socketPath = AppInfo::runtimeDirectory() + QStringLiteral("/instance");
        fallbackSocketPath = AppInfo::applicationSupportPath() + QStringLiteral("/instance");
    }
}

SingleInstance::~SingleInstance()
{
    stopListening();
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
        // Joined as text, not through QDir, which may take the name through Qt's own lossy encoding.
        const QString path = QDir::isAbsolutePath(argument) ? argument : workingDirectory + QLatin1Char('/') + argument;
        urls.append(Files::fileUrl(QDir::cleanPath(path)).toString());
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
    for (;;) {
        try {
            Files::openPrivateDirectory(QFileInfo(m_socketPath).absolutePath(), 1, create);
            return true;
        } catch (const Files::FileError& error) {
            if (error.code() == ENOENT && !create)
                return false;
            const QString reason
                = QStringLiteral("the folder of its socket is not this user's alone (%1)").arg(error.description());
            // Running on without one would let every later start run a second app writing the same history: the
            // data folder is ours alone, and every start falls back to it the same way.
            if (fallbackSocketPath.isEmpty() || m_socketPath == fallbackSocketPath) {
                turnOff(reason);
                return false;
            }
            Log::app().error(QStringLiteral("Single instance: %1; using %2").arg(reason, fallbackSocketPath));
            m_socketPath = fallbackSocketPath;
        }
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
    // Bound in place, never made elsewhere and renamed into place over the socket of an instance that is running: an
    // existing socket stops it; the folder keeps others out.
    constexpr int backlog = 50;
    int error = 0;
    int listening = Channel::listenOn(m_socketPath, backlog, &error);
    if (listening < 0) {
        // Only a socket whose connection is refused is left from a process that ended; one that answers late
        // belongs to an instance that is running, and stays its own.
        if (error != EADDRINUSE || !Channel::isStale(m_socketPath)) {
            Log::app().error(QStringLiteral("Could not listen on %1: %2")
                                 .arg(m_socketPath, Async::systemCause(Async::ErrorDomain::posix, error)));
            return false;
        }
        ::unlink(Files::encodeName(m_socketPath).constData());
        listening = Channel::listenOn(m_socketPath, backlog, &error);
        if (listening < 0)
            return false;
    }
    m_listening = listening;
    struct stat bound { };
    if (::lstat(Files::encodeName(m_socketPath).constData(), &bound) == 0)
        m_socketFile = std::pair<quint64, quint64>(bound.st_dev, bound.st_ino);
    m_accepting = new QSocketNotifier(m_listening, QSocketNotifier::Read, this);
    connect(m_accepting, &QSocketNotifier::activated, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve()
{
    for (;;) {
        const int accepted = ::accept4(m_listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // None can be taken now (out of descriptors, say), and the waiting connection keeps the socket
                // readable: listening pauses for a second instead of spinning on it.
                m_accepting->setEnabled(false);
                QTimer::singleShot(std::chrono::seconds(1), m_accepting, [notifier = m_accepting] {
                    notifier->setEnabled(true);
                });
            }
            return;
        }
        Files::Descriptor client(accepted);
        // The folder keeps other users out, unless its modes were loosened behind our back: the peer's own
        // credentials decide.
        const std::optional<Channel::Peer> peer = Channel::peerOf(client.get());
        if (!peer || peer->uid != ::geteuid()) {
            const Channel::Peer shown = peer.value_or(Channel::Peer {});
            Log::app().error(QStringLiteral("Single instance: refused a connection of user %1 (process %2)")
                                 .arg(qint64(shown.uid))
                                 .arg(qint64(shown.pid)));
            continue;
        }
        if (m_connections >= maximumConnections)
            continue;
        new Connection(*this, std::move(client));
    }
}

void SingleInstance::stopListening()
{
    const QObjectList children = this->children();
    for (QObject* child : children)
        delete dynamic_cast<Connection*>(child);
    delete m_accepting;
    m_accepting = nullptr;
    if (m_listening >= 0)
        ::close(m_listening);
    m_listening = -1;
    // A later start then finds nobody instead of a socket to try. Only the file bound here goes: one that has taken
    // its place since belongs to someone else.
    struct stat now { };
    const QByteArray path = Files::encodeName(m_socketPath);
    if (m_socketFile && ::lstat(path.constData(), &now) == 0
        && std::pair<quint64, quint64>(now.st_dev, now.st_ino) == *m_socketFile)
        ::unlink(path.constData());
    m_socketFile.reset();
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

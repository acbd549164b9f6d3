/*
 * Carries file URLs from a later start of the app to the running one over a Unix domain socket.
 * The sending side goes through handOver: connect, check the peer's user, write the lines made by
 * encode, then count one answer per line. The receiving side has listenOn for the socket, Reader
 * to cut the stream into lines and decode to read one line. isStale shares the single connection
 * attempt with handOver and only looks at how it failed. Nothing is kept between calls except a
 * Reader's unfinished line.
 */
#include "Platform/Session/InstanceChannel.h"
#include "Platform/Files/FileNames.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace Session::InstanceChannel {

namespace {

// Owns one descriptor and closes it on every return path. It is non-blocking so that connect, send
// and recv come back with EAGAIN instead of sleeping past the caller's deadline.
class Socket {
public:
    Socket()
        : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    // Leaves -1 behind, so the destructor does not close the descriptor the caller now owns.
    int release() { return std::exchange(fd, -1); }
    int fd;
};

enum class Connection { connected, nobody, full, failed };

/// The address of the socket at `path`; false, with `error` set, for a path longer than an address holds.
bool addressOf(const QString& path, sockaddr_un& address, int* error)
{
    address = sockaddr_un {};
    address.sun_family = AF_UNIX;
    const QByteArray native = Files::encodeName(path);
    // Equality is refused too, because one byte must stay for the terminating zero, which the
    // cleared address supplies. With the 108 bytes Linux has here, the longest path is 107 bytes.
    if (native.size() >= qsizetype(sizeof address.sun_path)) {
        *error = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return true;
}

/// One connection attempt. A full queue means a process listens but has not taken the waiting connections yet.
Connection connectOnce(int fd, const QString& path, int* error)
{
    sockaddr_un address;
    if (!addressOf(path, address, error))
        return Connection::failed;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return Connection::connected;
        *error = errno;
        switch (*error) {
        case EINTR:
            continue;
        case EAGAIN:
            return Connection::full;
        // Both mean that nobody listens, but `error` keeps them apart: isStale needs to know a
        // refused connection from a missing file.
        case ECONNREFUSED:
        case ENOENT:
            return Connection::nobody;
        default:
            return Connection::failed;
        }
    }
}

/// Waits until `fd` is ready for `events` or the deadline passes (false).
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd entry { fd, events, 0 };
        // Waits in slices of at most a second, which also keeps the value within an int. A
        // deadline that never expires gives -1, which poll takes as no limit.
        const int ready = ::poll(&entry, 1, int(qMin<qint64>(left, 1000)));
        // A hang-up or socket error also counts as ready; the send or recv that follows reports
        // it.
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

void say(QString* detail, const QString& text)
{
    if (detail)
        *detail = text;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QList<QByteArray> encode(const QStringList& files, qsizetype lineLimit)
{
    QList<QByteArray> lines;
    QByteArray line = "[";
    for (const QString& file : files) {
        // The file as one JSON string, escaped as the array would write it.
        const QByteArray single = QJsonDocument(QJsonArray { file }).toJson(QJsonDocument::Compact);
        const QByteArray item = single.mid(1, single.size() - 2);
        // Counts the comma, the item and the closing bracket with line feed. After the item "a"
        // the line holds 4 bytes; adding "b" needs 4 + 1 + 3 + 2 = 10, so a limit of 10 keeps both
        // together and 9 splits them. The first item of a line skips the test, or an oversized one
        // would never be placed.
        if (line.size() > 1 && line.size() + 1 + item.size() + 2 > lineLimit) {
            lines.append(line + "]\n");
            line = "[";
        }
        if (line.size() > 1)
            line += ',';
        line += item;
    }
    // Without files this still writes an empty array, so the receiver gets one line to answer.
    if (line.size() > 1 || lines.isEmpty())
        lines.append(line + "]\n");
    return lines;
}

std::optional<QStringList> decode(const QByteArray& line)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList urls;
    for (const auto& value : document.array()) {
        // A value that is not a string reads as empty text, which makes an invalid URL and is
        // dropped below.
        const QUrl url(value.toString());
        if (url.isValid() && url.isLocalFile())
            urls.append(url.toString());
    }
    return urls;
}

bool Reader::append(const QByteArray& bytes, QList<QByteArray>& lines)
{
    // Only the new bytes are searched for a line feed, so a line that arrives a byte at a time costs no more
    // than one that arrives whole.
    qsizetype searchFrom = m_pending.size();
    m_pending.append(bytes);
    qsizetype start = 0;
    for (;;) {
        // If "ab" is pending and "c\nd" arrives, the search starts at 2 and finds 3: "abc" is
        // handed out and "d" stays pending.
        const qsizetype end = m_pending.indexOf('\n', searchFrom);
        if (end < 0)
            break;
        // Returning here leaves the buffer uncut, with lines already handed out still in it, so a
        // Reader that answered false must not be fed again.
        if (end - start > maximumLine)
            return false;
        lines.append(m_pending.mid(start, end - start));
        start = end + 1;
        searchFrom = start;
    }
    m_pending.remove(0, start);
    // The unfinished rest is measured as well, otherwise a sender that never writes a line feed
    // could grow the buffer without end.
    return m_pending.size() <= maximumLine;
}

HandOver handOver(const QString& socketPath, const QStringList& files, int timeoutMs, QString* detail)
{
    // One deadline covers connecting, sending and waiting for answers, so a slow phase leaves less
    // time for the next.
    const QDeadlineTimer deadline(timeoutMs);
    Socket socket;
    if (socket.fd < 0) {
        say(detail, QStringLiteral("no socket: %1").arg(errorText(errno)));
        return HandOver::noInstance;
    }
    for (;;) {
        int error = 0;
        const Connection connection = connectOnce(socket.fd, socketPath, &error);
        if (connection == Connection::connected)
            break;
        if (connection == Connection::nobody) {
            say(detail, QStringLiteral("nobody listens (%1)").arg(errorText(error)));
            return HandOver::noInstance;
        }
        if (connection == Connection::failed) {
            // Not ours to reach (a socket of another user, say): never taken for a stale one.
            say(detail, QStringLiteral("cannot connect: %1").arg(errorText(error)));
            return HandOver::refused;
        }
        // Only a full queue gets here. The attempt is repeated after 20 ms pauses, and at least
        // one is made even with a timeout of 0.
        if (deadline.hasExpired()) {
            say(detail, QStringLiteral("the running instance takes no connections"));
            return HandOver::busy;
        }
        ::poll(nullptr, 0, 20);
    }

    // Whoever listens must be this user before a single file name is written to it.
    const std::optional<Peer> peer = peerOf(socket.fd);
    if (!peer) {
        say(detail, QStringLiteral("cannot tell who listens: %1").arg(errorText(errno)));
        return HandOver::refused;
    }
    if (peer->uid != ::geteuid()) {
        say(detail, QStringLiteral("the socket belongs to user %1").arg(peer->uid));
        return HandOver::refused;
    }

    const QList<QByteArray> lines = encode(files);
    for (const QByteArray& line : lines) {
        qsizetype written = 0;
        while (written < line.size()) {
            // Without MSG_NOSIGNAL, a peer that closed the connection would end this process with
            // SIGPIPE instead of an error. A partial send is normal, so the loop goes on from
            // `written`.
            const ssize_t n = ::send(socket.fd, line.constData() + written, size_t(line.size() - written), MSG_NOSIGNAL);
            if (n > 0) {
                written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN && waitFor(socket.fd, POLLOUT, deadline))
                continue;
            say(detail, QStringLiteral("the running instance did not take the files"));
            return HandOver::busy;
        }
    }

    qsizetype answered = 0;
    QByteArray answers;
    while (answered < lines.size()) {
        if (!waitFor(socket.fd, POLLIN, deadline)) {
            say(detail, QStringLiteral("the running instance did not answer in time"));
            return HandOver::busy;
        }
        char buffer[256];
        const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero is the end of the stream: the peer closed before it had answered each line.
        if (n <= 0) {
            say(detail, QStringLiteral("the running instance closed the connection"));
            return HandOver::busy;
        }
        answers.append(buffer, n);
        // Counts over all bytes received so far, because an answer can be split between reads: "o"
        // followed by "k\nok\n" makes two.
        answered = answers.count("ok\n");
    }
    say(detail, QStringLiteral("%1 file(s) handed over").arg(files.size()));
    return HandOver::handedOver;
}

bool isStale(const QString& socketPath)
{
    Socket socket;
    int error = 0;
    if (socket.fd < 0)
        return false;
    // A missing file also yields `nobody`, but there is nothing to replace then, so the error must
    // be ECONNREFUSED.
    return connectOnce(socket.fd, socketPath, &error) == Connection::nobody && error == ECONNREFUSED;
}

int listenOn(const QString& socketPath, int backlog, int* error)
{
    sockaddr_un address;
    if (!addressOf(socketPath, address, error))
        return -1;
    Socket socket;
    if (socket.fd < 0) {
        *error = errno;
        return -1;
    }
    // bind creates the socket file and fails if the path exists, so two starts racing for it
    // cannot both succeed.
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = errno;
        return -1;
    }
    if (::listen(socket.fd, backlog) != 0) {
        *error = errno;
        // The file is the one just made here: left behind, it would only pass for an instance that ended.
        ::unlink(address.sun_path);
        return -1;
    }
    return socket.release();
}

std::optional<Peer> peerOf(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return Peer { credentials.uid, credentials.pid };
}

} // namespace Session::InstanceChannel

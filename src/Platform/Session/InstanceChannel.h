#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

/// The local socket through which a later start of the app hands its files to the running one. A message is one
/// line: a JSON array of file URLs. The running instance answers each line with "ok".
namespace Session::InstanceChannel {

/// The longest line the running instance takes; a sender splits longer lists over several lines.
constexpr qsizetype maximumLine = 1 << 20;

/// The lines that carry `files`, each at most `lineLimit` bytes with its line feed (a single URL longer than that
/// travels alone and is refused by the reader). No files make one empty list.
QList<QByteArray> encode(const QStringList& files, qsizetype lineLimit = maximumLine / 4);

/// The local file URLs of one line (without its line feed); anything else in the array is dropped. No value when
/// the line is not a JSON array.
std::optional<QStringList> decode(const QByteArray& line);

/// Collects what a connection sends and cuts it into lines.
class Reader {
public:
    /// Appends `bytes`; the finished lines, in order, are added to `lines` (without their line feeds). False when
    /// a line grows past maximumLine: the sender is not a start of the app, and its connection should go.
    bool append(const QByteArray& bytes, QList<QByteArray>& lines);
    qsizetype pending() const { return m_pending.size(); }

private:
    QByteArray m_pending;
};

enum class HandOver {
    /// The running instance took every file.
    handedOver,
    /// Nobody listens: no socket, or one left behind by a process that ended (the connection was refused).
    noInstance,
    /// Something listens but did not take the files in time: an instance that is running but busy.
    busy,
    /// The socket is not this user's: nothing was sent.
    refused,
};

/// Connects to `socketPath`, checks that the listening process runs as this user before anything is written,
/// sends `files` and waits up to `timeoutMs` for every answer. `detail`, when given, says what happened in one line.
HandOver handOver(const QString& socketPath, const QStringList& files, int timeoutMs, QString* detail = nullptr);

/// Whether `socketPath` is a socket that nobody listens on any more (its connection is refused): left behind by a
/// process that ended, and safe to replace. False for a socket that accepts or queues a connection, however slow
/// its owner is to answer, and for anything that cannot be reached.
bool isStale(const QString& socketPath);

/// A new socket bound in place at `socketPath` and listening, non-blocking and closed on exec; the caller owns it.
/// Nothing at the path is ever replaced: -1, with the reason in `error` (EADDRINUSE when something is there).
int listenOn(const QString& socketPath, int backlog, int* error);

/// Who is at the other end of a connected socket.
struct Peer {
    uid_t uid = 0;
    pid_t pid = 0;
};

/// The user and process at the other end of `fd`, as the kernel recorded them when the connection was made (not a
/// claim of the peer's). No value, with errno set, when that cannot be told.
std::optional<Peer> peerOf(int fd);

} // namespace Session::InstanceChannel

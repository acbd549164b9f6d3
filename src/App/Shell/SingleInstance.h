#pragma once

#include <QObject>
#include <QStringList>

#include <optional>
#include <utility>

class QSocketNotifier;

/// One instance per user session. The first start listens on a private local socket; a later start hands its
/// arguments (files to open) to the first one and exits, which is how files reach the running app.
/// The socket's folder and the runtime folder above it must be this user's alone. When they are not (another user
/// made the runtime folder first, or planted a link there), the socket moves to the fallback place, the app's own
/// data folder, so later starts still find the instance; only when that fails too, or another user listens on the
/// socket, is the single instance off for this run (said once in the log) and the app starts.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// Connections served at once; more are closed at once.
    int maximumConnections = 8;
    /// A connection that finishes no message for this long is closed.
    int idleTimeoutMs = 10000;
    /// Where the socket goes when the folder of `socketPath` is not this user's alone; none when empty.
    QString fallbackSocketPath;

    enum class HandOver {
        handedOver, ///< a running instance took the files: this process should end
        noInstance, ///< nobody runs: this process becomes the instance
        busy, ///< an instance runs but did not take the files in time
        unavailable, ///< the folder or the socket is not this user's: the single instance is off for this run
    };

    /// `socketPath` defaults to $XDG_RUNTIME_DIR/<bundle id>/instance, with the fallback in the app's data folder.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Hands `files` to a running instance, checking first that the folder and the listening process are this
    /// user's; never blocks longer than `timeoutMs`.
    HandOver handOverToRunningInstance(const QStringList& files, int timeoutMs = 3000);
    /// Becomes the running instance. False when the socket cannot be made, the folder is not this user's alone, or
    /// another process listens on it (a busy instance keeps its socket: only one whose connection is refused is
    /// replaced).
    bool listen();
    /// A start of the app: hands `files` over or becomes the running instance. The exit code when this process
    /// should end now.
    std::optional<int> start(const QStringList& files);

    const QString& socketPath() const { return m_socketPath; }
    /// False once the folder or the socket failed its check in this run.
    bool isAvailable() const { return !m_off; }

    /// Absolute file URLs for the command-line arguments (relative paths resolved against `workingDirectory`).
    static QStringList fileArguments(const QStringList& arguments, const QString& workingDirectory);

Q_SIGNALS:
    /// Files handed over by a later start, as URLs.
    void filesReceived(const QStringList& urls);

private:
    class Connection;

    /// Checks the socket's folder (made when `create`), moving to the fallback when the first is not this user's
    /// alone. False, with the single instance off, when that fails too.
    bool checkFolder(bool create);
    void turnOff(const QString& reason);
    void serve();
    /// Stops listening, ends every connection and removes the socket file this instance bound.
    void stopListening();

    QString m_socketPath;
    int m_listening = -1;
    QSocketNotifier* m_accepting = nullptr;
    /// The socket file as bound (device and inode): only that one is removed at the end.
    std::optional<std::pair<quint64, quint64>> m_socketFile;
    int m_connections = 0;
    bool m_off = false;
};

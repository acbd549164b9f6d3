#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

/// One instance per user session. The first start listens on a private local socket; a later start hands its
/// arguments (files to open) to the first one and exits, which is how files reach the running app.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    /// `socketPath` defaults to $XDG_RUNTIME_DIR/<bundle id>/instance.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Tries to hand `files` to a running instance; true when one took them (this process should then exit).
    bool handOverToRunningInstance(const QStringList& files, int timeoutMs = 3000);
    /// Becomes the running instance. False when the socket cannot be made.
    bool listen();

    const QString& socketPath() const { return m_socketPath; }

    /// Absolute file URLs for the command-line arguments (relative paths resolved against `workingDirectory`).
    static QStringList fileArguments(const QStringList& arguments, const QString& workingDirectory);

Q_SIGNALS:
    /// Files handed over by a later start, as URLs.
    void filesReceived(const QStringList& urls);

private:
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

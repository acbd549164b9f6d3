#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGINT, SIGTERM and SIGHUP into a clean quit of the event loop, and lets a file-size limit fail the write
/// that passes it (SIGXFSZ ignored) instead of ending the app.
/// A signal handler may not touch Qt, so it writes a byte to a pipe the event loop watches.
class UnixSignals : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

Q_SIGNALS:
    void quitRequested(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
};

#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace SystemLog {

enum class Level { debug, info, notice, error, fault };

/// Where log lines end up. The default sink is syslog(3), which journald collects.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(Level level, const QString& subsystem, const QString& category, const QString& message) = 0;
};

/// Replaces the process-wide sink; nullptr restores the system sink. Returns the previous sink.
std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink);

/// The system sink: syslog(3) while a syslog socket exists at `socketPath`; where none does (containers, minimal
/// desktops), where syslog would drop the line without a word, one line per entry on `fallbackFd` (standard error).
/// Control characters of a message are escaped either way: an entry is one line.
std::shared_ptr<Sink> makeSystemSink(const QByteArray& socketPath = "/dev/log", int fallbackFd = 2);

/// `text` with its control characters written as escapes (a line feed as "\n", a tab as "\t", others as "\x1b"
/// or "\u0085"), so that text from outside (a file name, a window title, a clipboard owner) never starts a line of
/// its own in a log.
QString escapeControlCharacters(const QString& text);

/// One channel of the system log: a subsystem (the bundle identifier) and a category.
/// Thread-safe and cheap to copy.
class Logger {
public:
    Logger(QString subsystem, QString category);

    void debug(const QString& message) const { write(Level::debug, message); }
    void info(const QString& message) const { write(Level::info, message); }
    void notice(const QString& message) const { write(Level::notice, message); }
    void error(const QString& message) const { write(Level::error, message); }
    void fault(const QString& message) const { write(Level::fault, message); }
    void write(Level level, const QString& message) const;

    const QString& subsystem() const { return m_subsystem; }
    const QString& category() const { return m_category; }

private:
    QString m_subsystem;
    QString m_category;
};

/// Keeps every line in memory, for tests that check what was logged.
class CapturingSink final : public Sink {
public:
    struct Entry {
        Level level;
        QString subsystem;
        QString category;
        QString message;
    };

    void write(Level level, const QString& subsystem, const QString& category, const QString& message) override;
    QList<Entry> entries() const;
    /// The messages of one category, in order.
    QStringList messages(const QString& category = QString()) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
};

/// Installs a CapturingSink for the lifetime of the object (tests).
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    CapturingSink& sink() { return *m_sink; }

private:
    std::shared_ptr<CapturingSink> m_sink;
    std::shared_ptr<Sink> m_previous;
};

} // namespace SystemLog

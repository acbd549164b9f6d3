/*
 * Routes log messages to a process-wide sink that can be swapped at run time. A Logger adds its
 * subsystem and category and passes the message to whichever sink is installed at that moment; the
 * system sink then chooses between syslog and a file descriptor line by line. One mutex guards the
 * pointer to the sink, not the writing, so a sink has to cope with concurrent writes itself. Tests
 * put a capturing sink in place for a scope and get the earlier one back at its end.
 */
#include "Platform/SystemLog/SystemLog.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace SystemLog {

namespace {

const char* levelName(Level level)
{
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::notice: return "notice";
    case Level::error: return "error";
    case Level::fault: return "fault";
    }
    // Reached only by a value outside the enum; priority() falls back to the same level.
    return "notice";
}

class SystemSink final : public Sink {
public:
    SystemSink(QByteArray socketPath, int fallbackFd)
        : m_socketPath(std::move(socketPath))
        , m_fallbackFd(fallbackFd)
    {
    }

    void write(Level level, const QString& subsystem, const QString& category, const QString& message) override
    {
        const QString text = escapeControlCharacters(message);
        // Asked at each line: a syslog daemon may come or go while the app runs.
        struct stat info {};
        if (::stat(m_socketPath.constData(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
            // Level, category and text go in with one arg() call, so a "%1" inside a message stays
            // text instead of being taken for a placeholder.
            const QByteArray line = QStringLiteral("%1[%2]: %3 [%4] %5\n")
                                        .arg(subsystem)
                                        .arg(::getpid())
                                        .arg(QLatin1String(levelName(level)), category, text)
                                        .toUtf8();
            // The leading :: is needed because the member write() hides the system call. The
            // result is ignored: a line that cannot be written must not disturb the caller.
            [[maybe_unused]] const auto written = ::write(m_fallbackFd, line.constData(), size_t(line.size()));
            return;
        }
        // Threads racing on this sink's first syslog line wait here until openlog has returned;
        // m_ident is not written after that.
        std::call_once(m_opened, [&]() {
            // openlog keeps the pointer: the ident must outlive every syslog call.
            m_ident = subsystem.toUtf8();
            ::openlog(m_ident.constData(), LOG_PID, LOG_USER);
        });
        const QByteArray line = QStringLiteral("[%1] %2").arg(category, text).toUtf8();
        ::syslog(priority(level), "%s", line.constData());
    }

private:
    static int priority(Level level)
    {
        switch (level) {
        case Level::debug: return LOG_DEBUG;
        case Level::info: return LOG_INFO;
        case Level::notice: return LOG_NOTICE;
        case Level::error: return LOG_ERR;
        case Level::fault: return LOG_CRIT;
        }
        return LOG_NOTICE;
    }

    QByteArray m_socketPath;
    // Borrowed from the caller: the sink never closes it.
    int m_fallbackFd;
    std::once_flag m_opened;
    QByteArray m_ident;
};

// Guards the pointer behind currentSink(), which does not lock by itself: its callers must hold
// this mutex.
std::mutex sinkMutex;

std::shared_ptr<Sink>& currentSink()
{
    static std::shared_ptr<Sink> sink = makeSystemSink();
    return sink;
}

std::shared_ptr<Sink> sinkSnapshot()
{
    std::lock_guard lock(sinkMutex);
    return currentSink();
}

} // namespace

std::shared_ptr<Sink> makeSystemSink(const QByteArray& socketPath, int fallbackFd)
{
    return std::make_shared<SystemSink>(socketPath, fallbackFd);
}

QString escapeControlCharacters(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            escaped += QStringLiteral("\\n");
        else if (u == '\r')
            escaped += QStringLiteral("\\r");
        else if (u == '\t')
            escaped += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f)
            escaped += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if ((u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            // C1 controls and the Unicode line and paragraph separators end a line for some readers too.
            escaped += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink)
{
    std::lock_guard lock(sinkMutex);
    // Copied before the slot is overwritten, so the old sink stays alive for the caller to put
    // back.
    auto previous = currentSink();
    currentSink() = sink ? std::move(sink) : makeSystemSink();
    return previous;
}

Logger::Logger(QString subsystem, QString category)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category))
{
}

void Logger::write(Level level, const QString& message) const
{
    // The snapshot keeps the sink alive until write returns, with sinkMutex already released. A
    // slow sink therefore does not hold up setSink, but a write under way may still reach the old
    // sink after a swap.
    sinkSnapshot()->write(level, m_subsystem, m_category, message);
}

void CapturingSink::write(Level level, const QString& subsystem, const QString& category, const QString& message)
{
    std::lock_guard lock(m_mutex);
    m_entries.append(Entry{level, subsystem, category, message});
}

QList<CapturingSink::Entry> CapturingSink::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

QStringList CapturingSink::messages(const QString& category) const
{
    std::lock_guard lock(m_mutex);
    QStringList result;
    for (const auto& entry : m_entries) {
        if (category.isEmpty() || entry.category == category)
            result.append(entry.message);
    }
    return result;
}

void CapturingSink::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

ScopedCapture::ScopedCapture()
    : m_sink(std::make_shared<CapturingSink>())
    , m_previous(setSink(m_sink))
{
}

ScopedCapture::~ScopedCapture()
{
    // Puts back what was installed at construction, so nested captures must end in reverse order.
    setSink(m_previous);
}

} // namespace SystemLog

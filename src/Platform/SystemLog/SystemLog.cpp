#include "Platform/SystemLog/SystemLog.h"

#include <syslog.h>

namespace SystemLog {

namespace {

class SyslogSink final : public Sink {
public:
    void write(Level level, const QString& subsystem, const QString& category, const QString& message) override
    {
        std::call_once(m_opened, [&]() {
            // openlog keeps the pointer: the ident must outlive every syslog call.
            m_ident = subsystem.toUtf8();
            ::openlog(m_ident.constData(), LOG_PID, LOG_USER);
        });
        const QByteArray line = QStringLiteral("[%1] %2").arg(category, message).toUtf8();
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

    std::once_flag m_opened;
    QByteArray m_ident;
};

std::mutex sinkMutex;

std::shared_ptr<Sink>& currentSink()
{
    static std::shared_ptr<Sink> sink = std::make_shared<SyslogSink>();
    return sink;
}

std::shared_ptr<Sink> sinkSnapshot()
{
    std::lock_guard lock(sinkMutex);
    return currentSink();
}

} // namespace

std::shared_ptr<Sink> setSink(std::shared_ptr<Sink> sink)
{
    std::lock_guard lock(sinkMutex);
    auto previous = currentSink();
    currentSink() = sink ? std::move(sink) : std::make_shared<SyslogSink>();
    return previous;
}

Logger::Logger(QString subsystem, QString category)
    : m_subsystem(std::move(subsystem))
    , m_category(std::move(category))
{
}

void Logger::write(Level level, const QString& message) const
{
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
    setSink(m_previous);
}

} // namespace SystemLog

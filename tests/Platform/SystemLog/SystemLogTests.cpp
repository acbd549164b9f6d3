/*
 * Checks the log from both ends: what a capturing sink records while it is installed, and what the
 * system sink writes when no syslog socket exists. Loggers pass a subsystem, category, level and
 * text to the current sink. Control characters are escaped on the way out, so one entry stays one
 * line.
 */
#include "Platform/SystemLog/SystemLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(SystemLog, CapturingSinkSeesEachChannelAndRestoresThePreviousSink)
{
    // Both loggers exist before the capture starts and are still captured, so the sink is looked
    // up on writing, not fixed at construction.
    const SystemLog::Logger app("com.zelvix.vantorelle", "app");
    const SystemLog::Logger capture("com.zelvix.vantorelle", "capture");
    {
        SystemLog::ScopedCapture scoped;
        app.info("Launched");
        capture.error("Capture step copy failed: no pasteboard");
        const auto entries = scoped.sink().entries();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].subsystem, "com.zelvix.vantorelle");
        EXPECT_EQ(entries[1].level, SystemLog::Level::error);
        EXPECT_EQ(scoped.sink().messages("capture"), QStringList{"Capture step copy failed: no pasteboard"});
    }
    // Back on syslog: writing must still work without a capture installed.
    app.debug("after the capture");
}

TEST(SystemLog, TextFromOutsideNeverStartsALineOfItsOwn)
{
    const struct {
        QString text;
        QString escaped;
    } cases[] = {
        { "shot.png", "shot.png" },
        { "a\nb.png", "a\\nb.png" },
        { "a\r\n\tb", "a\\r\\n\\tb" },
        { QString("esc\x1b[31m"), "esc\\x1b[31m" },
        { QString::fromUtf8("next\xc2\x85line\xe2\x80\xa8sep"), "next\\u0085line\\u2028sep" },
        { QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"), QString::fromUtf8("caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemLog::escapeControlCharacters(c.text), c.escaped) << c.text.toStdString();
}

TEST(SystemLog, WithoutASyslogSocketLinesGoToStandardErrorOneEntryPerLine)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The socket path does not exist, which sends the entry to the given descriptor; the pipe lets
    // the test read it.
    auto sink = SystemLog::makeSystemSink("/nonexistent/log", fds[1]);
    sink->write(SystemLog::Level::error, "com.zelvix.vantorelle", "capture", "Capture step save failed: a\nforged line");
    ::close(fds[1]);
    char buffer[512] = {};
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    ASSERT_GT(n, 0);
    const QString line = QString::fromUtf8(buffer, int(n));
    EXPECT_TRUE(line.startsWith(QStringLiteral("com.zelvix.vantorelle[%1]: error [capture] ").arg(::getpid())))
        << line.toStdString();
    // The message's own newline arrives as a backslash and an n; the one real newline ends the
    // entry.
    EXPECT_TRUE(line.endsWith("Capture step save failed: a\\nforged line\n")) << line.toStdString();
    EXPECT_EQ(line.count('\n'), 1);
}

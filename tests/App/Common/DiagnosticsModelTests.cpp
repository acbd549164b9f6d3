/*
 * Checks the app's diagnostics log on real files in a temporary folder, with a fake pasteboard and
 * a fixed clock. Messages go to diagnostics.log; a line that would take it past 524,288 bytes
 * first moves it to diagnostics.1.log, replacing the older generation. Copying joins both files
 * behind a header line. The tests seed the files, call the model and compare the bytes left on
 * disk or the text on the pasteboard.
 */
#include "App/Common/DiagnosticsModel.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DiagnosticsModelTest : public ::testing::Test {
protected:
    QTemporaryDir support;
    Pasteboard::FakePasteboard pasteboard;
    QDateTime now = QDateTime::fromString("2026-03-01T09:41:07Z", Qt::ISODate);
    // Declared last because members are built in order: the model is handed the pasteboard, and
    // its two functions read the folder and the time through this fixture.
    DiagnosticsModel model{pasteboard, [this]() { return support.path(); }, [this]() { return now; }};

    QString logPath(const char* name = "diagnostics.log") const
    {
        return support.path() + "/Diagnostics/" + name;
    }
    // A file that can't be opened reads as "<missing>", which keeps it apart from an empty one.
    QByteArray read(const char* name = "diagnostics.log") const
    {
        QFile file(logPath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void write(const char* name, const QByteArray& bytes) const
    {
        QDir().mkpath(support.path() + "/Diagnostics");
        QFile file(logPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

} // namespace

TEST_F(DiagnosticsModelTest, FirstMessageCreatesTheFolderAndOneLine)
{
    SystemLog::ScopedCapture capture;
    model.log("Clipboard: paused");
    const QByteArray content = read();
    // The time may be in 12-hour or 24-hour form; two spaces part it from the message, and one
    // line feed ends the line.
    EXPECT_TRUE(QRegularExpression("^\\d{1,2}:\\d{2}:\\d{2}( [AP]M)?  Clipboard: paused\\n$")
                    .match(QString::fromUtf8(content))
                    .hasMatch())
        << content.toStdString();
    // The system log gets the message alone, without the time.
    EXPECT_EQ(capture.sink().messages("app"), QStringList{"Clipboard: paused"});
}

TEST_F(DiagnosticsModelTest, AMessageWithALineFeedSpreadsOverTwoLines)
{
    model.log("first\nsecond");
    // The closing line feed leaves an empty third part after the split. Only the first line
    // carries the time.
    const QList<QByteArray> lines = read().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("  first"));
    EXPECT_EQ(lines[1], "second");
}

TEST_F(DiagnosticsModelTest, RotatesOnlyWhenTheFileWouldPassTheThreshold)
{
    struct Case {
        int lineBytes; // with its line feed
        bool rotates;
    };
    // The threshold itself is still allowed: 524,280 + 8 = 524,288 bytes stay in one file, while
    // 524,280 + 9 = 524,289 would pass it and rotate. Both files are written anew for each case.
    for (const Case& c : {Case{8, false}, Case{9, true}}) {
        write("diagnostics.log", QByteArray(524'280, 'a'));
        write("diagnostics.1.log", "older generation\n");
        model.appendLine(QString(c.lineBytes - 1, QLatin1Char('b')));
        if (c.rotates) {
            EXPECT_EQ(read("diagnostics.1.log").size(), 524'280);
            EXPECT_EQ(read(), QByteArray(c.lineBytes - 1, 'b') + '\n');
        } else {
            EXPECT_EQ(read().size(), 524'288);
            EXPECT_EQ(read("diagnostics.1.log"), "older generation\n");
        }
    }
}

TEST_F(DiagnosticsModelTest, ALineLongerThanTheThresholdStandsAlone)
{
    const QString huge(600'000, QLatin1Char('x'));
    // With no log there yet, nothing is moved and all 600,001 bytes go into one file. The next
    // line finds that file already past the threshold and rotates it whole.
    model.appendLine(huge);
    EXPECT_EQ(read().size(), 600'001);
    EXPECT_EQ(read("diagnostics.1.log"), "<missing>");

    model.appendLine("next");
    EXPECT_EQ(read("diagnostics.1.log").size(), 600'001);
    EXPECT_EQ(read(), "next\n");
}

TEST_F(DiagnosticsModelTest, AFailingOpenNeverTruncatesTheLog)
{
    write("diagnostics.log", "kept\n");
    QFile::setPermissions(logPath(), QFile::ReadOwner);
    model.appendLine("lost");
    QFile::setPermissions(logPath(), QFile::ReadOwner | QFile::WriteOwner);
    if (::geteuid() != 0)
        EXPECT_EQ(read(), "kept\n");
    else
        EXPECT_EQ(read(), "kept\nlost\n"); // root writes regardless of the mode; the old line is still there
}

TEST_F(DiagnosticsModelTest, NoFolderMeansNoFileAndAnUntouchedPasteboard)
{
    DiagnosticsModel broken(pasteboard, []() -> QString { throw std::runtime_error("no folder"); });
    pasteboard.writeString("before");
    EXPECT_NO_THROW(broken.log("message"));
    broken.copyLog();
    EXPECT_EQ(pasteboard.readString(), QStringLiteral("before"));
    // The count is still zero after writeString, so it would show a copyLog that cleared the
    // pasteboard before failing.
    EXPECT_EQ(pasteboard.clearCount(), 0);
}

TEST_F(DiagnosticsModelTest, CopyLogPutsTheHeaderAndBothFilesOldestFirst)
{
    model.copyLog();
    const QString header = *pasteboard.readString();
    EXPECT_TRUE(QRegularExpression("^Vantorelle \\d+\\.\\d+\\.\\d+ \\(\\d+\\), Linux .+, copied 2026-03-01T09:41:07Z\\n$")
                    .match(header)
                    .hasMatch())
        << header.toStdString();

    write("diagnostics.1.log", "old line\n");
    write("diagnostics.log", "new line\n");
    model.copyLog();
    // The clock stands still, so the header taken from the first copy, made with no files, fits
    // this one too.
    EXPECT_EQ(*pasteboard.readString(), header + "old line\nnew line\n");
    EXPECT_EQ(pasteboard.clearCount(), 2);

    // A file that is not UTF-8 is skipped.
    write("diagnostics.1.log", QByteArray("\xff\xfe\xfd bad", 7));
    // The byte 0xFF can't occur in UTF-8, so the rotated file is left out whole, its readable
    // letters included, and the current one still follows the header.
    model.copyLog();
    EXPECT_EQ(*pasteboard.readString(), header + "new line\n");
}

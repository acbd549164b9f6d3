// The problem report, the tip decision and the About credits, with fakes for the alert, the mail program and the
// clipboard.
#include "App/Common/DiagnosticsModel.h"
#include "App/Help/HelpActions.h"
#include "CoreKit/AppInfo.h"
#include "Platform/Async/Run.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Decoding leaves a literal "+" as it is instead of turning it into a space, so a "+" that was
// meant to be encoded but wasn't can't be mistaken for a decoded blank.
QString decoded(const QString& encoded)
{
    return QUrl::fromPercentEncoding(encoded.toLatin1());
}

/// A log whose lines are read back from its file, and a report environment of fakes.
class ReportTest : public ::testing::Test {
protected:
    // gtest runs this before each ReportTest test, and the table test calls it again for each
    // case. It replaces the diagnostics model and empties the recorded mails and failures, but
    // leaves the pasteboard, answer, boxOn, shownSummary and mailResult as they were, so a loop
    // has to reset those itself.
    void SetUp() override
    {
        TestEnvironment::isolate();
        logFolder = TestEnvironment::root() + "/support";
        diagnostics = std::make_unique<DiagnosticsModel>(pasteboard, [this]() { return logFolder; });
        // The microphone alone is refused. The email test looks for that line in the summary
        // handed to the alert, which shows that the statuses come from this callback.
        environment.status = [](Permission permission) {
            return permission == Permission::microphone ? PermissionStatus(PermissionStatus::denied)
                                                        : PermissionStatus(PermissionStatus::granted);
        };
        // The lambda reads answer and boxOn when the alert is run, not here, so a test may set
        // them after SetUp and still be heard.
        environment.runAlert = [this](const QString& summary) {
            shownSummary = summary;
            return std::pair<int, bool>(answer, boxOn);
        };
        environment.pasteboard = &pasteboard;
        // The coroutine takes the URL by value, so its frame owns the text for as long as it runs.
        environment.openMail = [this](QString url) -> QCoro::Task<HelpActions::MailResult> {
            mailURLs.append(url);
            co_return mailResult;
        };
        environment.showMailFailure = [this](const QString& why) { failures.append(why); };
        mailURLs.clear();
        failures.clear();
    }

    // Returns the log's messages without what stands before the first double space: "stamp
    // Earlier line" gives "Earlier line". Later double spaces in a message survive, and a line
    // with none comes out as an empty string. A log that can't be opened gives an empty list, so a
    // comparison with expected lines fails instead of crashing.
    QStringList messages() const
    {
        QFile file(logFolder + "/Diagnostics/diagnostics.log");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            lines.append(line.section("  ", 1));
        return lines;
    }

    // Waits for the whole coroutine, so the recorded mails, failures and log lines are final when
    // it returns.
    void report() { Async::waitFor(HelpActions::reportProblem(*diagnostics, environment)); }

    QString logFolder;
    // Declared before the model built on it and the environment that holds its address. Members
    // are destroyed in reverse order, so it outlives both.
    Pasteboard::FakePasteboard pasteboard;
    std::unique_ptr<DiagnosticsModel> diagnostics;
    HelpActions::ProblemReportEnvironment environment;
    // The alert's result: 0 writes the email, 1 copies the address, and 2 or -1 cancels.
    int answer = 0;
    bool boxOn = true;
    QString shownSummary;
    QStringList mailURLs;
    // Whether the mail program opened the email, then the reason if it didn't. The default is
    // success.
    HelpActions::MailResult mailResult { true, {} };
    QStringList failures;
};

} // namespace

TEST(ProblemReport, TheMailAddressEncodesEverythingButTheUnreservedCharacters)
{
    // Covers the characters that would split a mailto query (&, ?, =, #), the "+" some readers
    // take for a space, a line break, and text outside ASCII, which is encoded by UTF-8 byte: "⌘"
    // becomes the three escapes %E2%8C%98.
    const std::pair<QString, QString> cases[] = {
        { "Screen & System Audio Recording", "Screen%20%26%20System%20Audio%20Recording" },
        { "a?b=c#d+e", "a%3Fb%3Dc%23d%2Be" },
        { "line\nnext", "line%0Anext" },
        { "⌘V", "%E2%8C%98V" },
        { "città", "citt%C3%A0" },
        { "keep-._~AZaz09", "keep-._~AZaz09" },
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(HelpActions::percentEncoded(text), encoded) << text.toStdString();

    // The summary carries its own ampersand and line break, so the query below can only be split
    // correctly if both were encoded.
    const QString summary = "Vantorelle 1 (1)\nScreen & System Audio Recording: granted";
    for (bool included : { false, true }) {
        const QString url = HelpActions::problemReportMailURL(summary, included);
        ASSERT_TRUE(url.startsWith("mailto:" + HelpActions::supportAddress() + "?subject=")) << url.toStdString();
        const QString query = url.section('?', 1);
        // The one bare "&" separates subject from body. The summary's own must arrive as %26, or a
        // mail program would cut the body there.
        ASSERT_EQ(query.count('&'), 1) << "an ampersand of the body escaped its encoding";
        EXPECT_EQ(decoded(query.section('&', 0, 0).section('=', 1)), "Problem with Vantorelle " + AppInfo::versionText());
        // Four line breaks end the question and leave three blank lines to write in before the
        // summary.
        QString body = "What happened, and what were you doing just before?\n\n\n\n" + summary + "\n";
        if (included)
            body += "\nDiagnostics (paste them here with ⌘V):\n";
        EXPECT_EQ(decoded(query.section('&', 1).section('=', 1)), body);
        EXPECT_TRUE(QUrl(url, QUrl::StrictMode).isValid());
    }
}

// The summary is one line for the app, one for the system and one for each permission in a fixed
// order, with the statuses taken from the callback it is given.
TEST(ProblemReport, TheSummaryNamesTheSystemAndEachPermissionAsTheSystemSaysNow)
{
    const QString summary = HelpActions::diagnosticSummary([](Permission permission) {
        switch (permission) {
        // notGranted and denied are different statuses here but read the same in the summary, "not
        // granted". The other two have wordings of their own, so a mixed-up permission would show.
        case Permission::screenRecording: return PermissionStatus(PermissionStatus::notGranted);
        case Permission::microphone: return PermissionStatus(PermissionStatus::denied);
        case Permission::accessibility: return PermissionStatus(PermissionStatus::notDetermined);
        case Permission::pasteboard: return PermissionStatus(PermissionStatus::askEachTime);
        }
        return PermissionStatus();
    });
    const QStringList lines = summary.split('\n');
    // One app line, one system line and four permissions. A trailing line break would make a
    // seventh, empty entry.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "Vantorelle " + AppInfo::versionText());
    // What follows the prefix depends on the machine that runs the test, so it isn't compared.
    EXPECT_TRUE(lines[1].startsWith("Linux ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Screen & System Audio Recording: not granted");
    EXPECT_EQ(lines[3], "Microphone: not granted");
    EXPECT_EQ(lines[4], "Accessibility: not asked yet");
    EXPECT_EQ(lines[5], "Paste from Other Apps: asks each time");
}

TEST(ProblemReport, AGarbledReleaseNameLosesItsControlCharactersAndAnUnknownKernelItsParentheses)
{
    // What a damaged os-release gives QSysInfo: escapes, a newline, a NUL and undecodable bytes.
    const QString garbled = QString::fromUtf8("Debian\x1b[31m\nGNU\x00/Linux \xff\xfe 12", 31);
    const QString line = HelpActions::systemLine(garbled, QStringLiteral("6.1.0\r\n"));
    EXPECT_FALSE(line.contains('\n'));
    // Checking the category catches the escape and the NUL as well as line breaks. The printable
    // rest of an escape sequence, such as "[31m", isn't a control character and may stay.
    for (QChar c : line)
        EXPECT_NE(c.category(), QChar::Other_Control) << line.toStdString();
    EXPECT_TRUE(line.startsWith("Linux Debian")) << line.toStdString();
    // The kernel's trailing "\r\n" must vanish without leaving a space before the closing
    // parenthesis.
    EXPECT_TRUE(line.endsWith("(kernel 6.1.0)")) << line.toStdString();
    // With no kernel version the "(kernel …)" part is left out whole. The parentheses that remain
    // belong to the release name itself.
    EXPECT_EQ(HelpActions::systemLine("Debian GNU/Linux 12 (bookworm)", std::nullopt), "Linux Debian GNU/Linux 12 (bookworm)");
}

// Runs with the fixture's defaults: answer 0, box on, a mail program that succeeds.
TEST_F(ReportTest, WriteEmailCopiesTheLogFirstAndLogsWhatTheMailProgramDid)
{
    // Logged before the report so that there is something recognisable to find on the clipboard.
    diagnostics->log("Earlier line");
    report();
    ASSERT_EQ(mailURLs.size(), 1);
    // The body asks for a paste only when the copy has worked, so the copy has to come before the
    // address is built.
    EXPECT_TRUE(decoded(mailURLs[0]).contains("Diagnostics (paste them here with ⌘V):"));
    EXPECT_TRUE(pasteboard.readString()->contains("Earlier line"));
    EXPECT_EQ(messages(), QStringList({ "Earlier line", "Report a Problem: email opened, log copied" }));
    EXPECT_TRUE(shownSummary.contains("Microphone: not granted"));
    EXPECT_TRUE(failures.isEmpty());
}

// Each case starts from the same clipboard text and checks the log line, the clipboard and the
// number of mails. Answer 1 is the one that replaces the text, with the support address; the
// ticked box copies no log unless the email is chosen.
TEST_F(ReportTest, TheThreeAnswersAndTheBoxOffLeaveTheClipboardAlone)
{
    struct Case {
        int answer;
        bool boxOn;
        QString line;
        std::optional<QString> clipboard;
        int mails;
    };
    const Case cases[] = {
        { 0, false, "Report a Problem: email opened, log not copied", QString("what the user copied"), 1 },
        { 1, true, "Report a Problem: address copied", HelpActions::supportAddress(), 0 },
        { 2, true, "Report a Problem: cancelled", QString("what the user copied"), 0 },
        { -1, true, "Report a Problem: cancelled", QString("what the user copied"), 0 },
    };
    for (const Case& c : cases) {
        // Empties the recorded mails and builds a new model, since each case expects exactly one
        // log line and at most one mail.
        SetUp();
        // SetUp doesn't touch the pasteboard, so without this the address copied by case 1 would
        // carry over into case 2.
        pasteboard.clearContents();
        pasteboard.writeString("what the user copied");
        answer = c.answer;
        boxOn = c.boxOn;
        report();
        EXPECT_EQ(messages(), QStringList { c.line }) << c.answer;
        EXPECT_EQ(pasteboard.readString(), c.clipboard) << c.answer;
        EXPECT_EQ(mailURLs.size(), c.mails) << c.answer;
        // The other cases send no mail, and indexing the empty list would be out of bounds.
        if (c.mails) {
            EXPECT_FALSE(decoded(mailURLs[0]).contains("Diagnostics ("));
        }
    }
}

TEST_F(ReportTest, NothingCopiedMeansNoDiagnosticsLineAndAMissingMailProgramIsSaidSo)
{
    // The log's folder can't be made (a file stands in its place): nothing reaches the clipboard.
    QFile blocker(logFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    pasteboard.writeString("a password the user copied");
    mailResult = { false, "xdg-email could not be started" };
    // The log file can't be written in this test, so messages() would have nothing to read and the
    // lines are taken from the system log instead. The capture must be in place before the report
    // runs.
    SystemLog::ScopedCapture capture;
    report();
    ASSERT_EQ(mailURLs.size(), 1);
    EXPECT_FALSE(decoded(mailURLs[0]).contains("Diagnostics ("));
    EXPECT_EQ(pasteboard.readString(), "a password the user copied");
    const QStringList logged = capture.sink().messages("app");
    // The failed copy is logged first, then the outcome of the mail. The second line repeats that
    // the log wasn't copied.
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0], "Report a Problem: the diagnostics couldn't be copied, the clipboard is unchanged");
    EXPECT_EQ(logged[1], "Report a Problem: no mail program opened the email (xdg-email could not be started), log not copied");
    // The user is shown the mail program's own reason, without the log line's wording around it.
    EXPECT_EQ(failures, QStringList { "xdg-email could not be started" });
}

// Runs the real openMail against small shell scripts named xdg-email, found through PATH: success,
// a failing status, a hang and no program at all.
TEST(ProblemReport, XdgEmailGetsTheAddressAsItsOneArgumentAndItsStatusCounts)
{
    const QString bin = TestEnvironment::root() + "/bin";
    QDir().mkpath(bin);
    // Replaces the script for the next step. The lambda returns nothing because ASSERT_TRUE needs
    // a void function, and a failed ASSERT leaves just the lambda, not the test.
    auto handler = [&](const QByteArray& script) {
        QFile file(bin + "/xdg-email");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + script);
        // Linux refuses to execute a file that is still open for writing, so it has to be closed
        // before openMail starts it.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray path = qgetenv("PATH");
    // The folder goes in front so that this xdg-email is found first. The old path stays behind it
    // because the scripts call dirname and sleep.
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    const QString url = HelpActions::problemReportMailURL("summary & more", true);

    // Writes the argument count and the first argument to a file beside the script. "1" followed
    // by the unchanged URL shows that "&" and "%" passed through without being split or expanded.
    handler("printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\n");
    auto opened = Async::waitFor(HelpActions::openMail(url));
    EXPECT_TRUE(opened.opened) << opened.failure.toStdString();
    QFile args(bin + "/args");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), "1\n" + url.toUtf8() + "\n");

    // The status and the error output both end up in the failure text, the latter without its
    // final line break.
    handler("echo 'no mailer' >&2; exit 3\n");
    auto failed = Async::waitFor(HelpActions::openMail(url));
    EXPECT_FALSE(failed.opened);
    EXPECT_EQ(failed.failure, "xdg-email failed with status 3: no mailer");

    // A handler that hangs is given up after the time-out.
    handler("exec sleep 30\n");
    auto hung = Async::waitFor(HelpActions::openMail(url, std::chrono::milliseconds(300)));
    EXPECT_FALSE(hung.opened);
    EXPECT_TRUE(hung.failure.contains("did not finish")) << hung.failure.toStdString();

    // PATH now names just a folder that doesn't exist, so no xdg-email can be found, not even one
    // installed on the machine.
    qputenv("PATH", bin.toLocal8Bit() + "/missing");
    auto missing = Async::waitFor(HelpActions::openMail(url));
    EXPECT_FALSE(missing.opened);
    EXPECT_TRUE(missing.failure.contains("could not be started")) << missing.failure.toStdString();
    // The environment belongs to the whole process, so later tests would inherit the broken path.
    qputenv("PATH", path);
}

TEST(ProblemReport, TheAlertAnswersByButtonPositionEscapeCancelsReturnWrites)
{
    // The tags are there to show that the label doesn't interpret them.
    const QString summary = "Vantorelle 1 (1)\n<b>not bold</b>";
    struct Case {
        std::function<void(QDialog*)> act;
        int answer;
    };
    // Escape must give the same answer as clicking button2, and Return the answer 0, so that a key
    // press and a click lead to the same branch of the report.
    const Case cases[] = {
        { [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, 2 },
        { [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, 0 },
        { [](QDialog* d) { d->findChild<QPushButton*>("button1")->click(); }, 1 },
        { [](QDialog* d) { d->findChild<QPushButton*>("button2")->click(); }, 2 },
    };
    for (const Case& c : cases) {
        HelpActions::ProblemReportAlert alert = HelpActions::problemReportAlert(summary);
        EXPECT_TRUE(alert.checkbox->isChecked());
        auto* label = alert.dialog->findChild<QLabel*>("summary");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(label->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QDialog* dialog = alert.dialog.get();
        // run() doesn't return until the dialog is answered, so the action is queued beforehand
        // and fires once events are processed inside run(). Making the dialog the timer's context
        // drops the action if the dialog is gone by then.
        QTimer::singleShot(0, dialog, [dialog, act = c.act]() { act(dialog); });
        EXPECT_EQ(alert.run(), c.answer);
    }
}

TEST(TipPrompt, DueOnlyForAQuitCommandWhileThePageWasNotOpenedForThisVersion)
{
    // The tip is due when the quit came from a command and the stored version differs from the
    // current "2.0 (5)". An absent value means the page was never opened; "1.0 (1)" means it was
    // opened for another version, which counts the same.
    const struct {
        bool fromCommand;
        std::optional<QString> opened;
        bool due;
    } cases[] = {
        { true, std::nullopt, true },
        { true, QString("1.0 (1)"), true },
        { true, QString("2.0 (5)"), false },
        { false, std::nullopt, false },
        { false, QString("1.0 (1)"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpActions::tipPromptIsDue(c.fromCommand, c.opened, "2.0 (5)"), c.due) << c.opened.value_or("-").toStdString();
}

TEST(TipPrompt, AFramedDialogWhereReturnTipsAndEscapeOrClosingIsNotNow)
{
    struct Case {
        const char* how;
        std::function<void(QDialog*)> act;
        bool tip;
    };
    const Case cases[] = {
        { "Return", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true },
        { "Escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false },
        { "close button", [](QDialog* d) { d->close(); }, false },
    };
    for (const Case& c : cases) {
        // Starts empty so that a callback that never ran can be told from one that answered false.
        // It is declared before the prompt, whose callback refers to it, and so outlives it.
        std::optional<bool> answer;
        std::unique_ptr<QDialog> prompt(HelpActions::makeTipPrompt([&](bool value) { answer = value; }));
        // A title bar to move it by and a close button, nothing to minimise or maximise.
        const Qt::WindowFlags flags = prompt->windowFlags();
        EXPECT_FALSE(flags & Qt::FramelessWindowHint) << c.how;
        EXPECT_TRUE(flags & Qt::WindowTitleHint && flags & Qt::WindowCloseButtonHint) << c.how;
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) << c.how;
        // Shown without an event loop of its own, so the answer must have been given by the time
        // the key press or close() returns.
        prompt->show();
        c.act(prompt.get());
        // An empty optional is unequal to false, so Escape and closing pass only if the callback
        // was really called.
        EXPECT_EQ(answer, c.tip) << c.how;
    }
}

// Notices that are absent or not valid UTF-8 leave the warranty alone. Empty but present notices
// still bring the heading, so absent and empty are different cases.
TEST(AboutPanel, CreditsWithNoticesMissingUnreadableEmptyOrPresent)
{
    const QString warranty = "Vantorelle is distributed in the hope that it will be useful, but without any warranty, "
                             "within the limits of the law: the details are in the Terms of Use.";
    const QString included = "Vantorelle includes the following open source software.";
    EXPECT_EQ(HelpActions::aboutCredits(std::nullopt), warranty);
    EXPECT_EQ(HelpActions::aboutCredits(QByteArray("Qt \xff\xfe licence")), warranty);
    EXPECT_EQ(HelpActions::aboutCredits(QByteArray()), warranty + "\n\n" + included + "\n\n");
    EXPECT_EQ(HelpActions::aboutCredits(QByteArray("Qt 6: LGPL-3.0")), warranty + "\n\n" + included + "\n\nQt 6: LGPL-3.0");
    // The build's own notices are there and name what it links.
    const auto notices = HelpActions::thirdPartyNotices();
    ASSERT_TRUE(notices);
    for (const char* library : { "Qt 6", "FFmpeg", "x264", "Tesseract", "OpenSSL", "GPL-3.0-or-later" })
        EXPECT_TRUE(notices->contains(library)) << library;
    // The panel wraps the text to its width: a paragraph is one line, and a line under a library's name is its
    // indented detail, never the rest of a sentence broken by hand.
    const QStringList lines = QString::fromUtf8(*notices).split(QLatin1Char('\n'));
    // Compares each line with the one before it, hence the start at 1. Where neither is blank, the
    // first must be a name without indent and the second an indented detail: "Qt 6" then "
    // LGPL-3.0" passes, while two unindented lines or a second detail line fail.
    for (int i = 1; i < lines.size(); ++i) {
        const bool continues = !lines[i - 1].isEmpty() && !lines[i].isEmpty();
        // The index counts from 0, so 1 is added to give the line number an editor shows.
        EXPECT_FALSE(continues && (lines[i - 1].startsWith(QLatin1Char(' ')) || !lines[i].startsWith(QLatin1Char(' '))))
            << "line " << i + 1 << ": " << lines[i].toStdString();
    }
}

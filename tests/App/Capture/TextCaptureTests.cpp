/*
 * Drives TextCapture from end to end with fakes for the recognizer, preview, pasteboard, workspace
 * and clock, and checks the notice shown and the text copied. A test sets the fake recognizer's
 * answer, error or delay, runs one recognition and then reads what the fakes recorded. The fakes
 * keep everything they were given, so a test that checks several cases builds a new flow for each
 * one. Only the slow-recognition test moves the fake clock. The last test needs no flow, as the
 * log line is built by a static function.
 */
#include "Platform/Async/FakeClock.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "support/CaptureFakes.h"

#include "App/Capture/TextCapture.h"
#include "App/Common/DiagnosticsModel.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Members are built in the order they are declared and destroyed in reverse. The pasteboard
// therefore comes before the diagnostics and clipboard that take it, and the capture under test
// comes last because it is handed nearly everything above it.
struct TextFlow {
    Async::FakeClock clock;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard };
    ClipboardHistory clipboard { pasteboard, QStringLiteral("com.zelvix.vantorelle") };
    FakeRecognizer recognizer;
    FakePreview preview;
    FileManager::FakeFileManager workspace;
    Defaults::UserDefaults defaults { TestEnvironment::root() + QStringLiteral("/defaults"), QStringLiteral("text") };
    CapturePreferencesStore preferences { defaults };
    TextCapture text { recognizer, preferences, diagnostics, preview, clipboard, workspace, clock };

    // Blocks until the recognition has finished, so a test can read the fakes on the next line.
    // The 3 is the display number that the notice has to carry back.
    void run() { Async::waitFor(text.recognizeText(QImage(40, 20, QImage::Format_RGB32), 3, 2.0)); }
};

} // namespace

TEST(TextCapture, CopiesWhatWasFoundAndSaysSo)
{
    struct Case {
        Recognition recognition;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> copied;
        bool hasAction;
    };
    // The first case shows that notice and clipboard differ: the notice drops the blank line and
    // stops after three lines, while the clipboard gets the text whole. The link case does the
    // same with spaces: the notice and the opened address are trimmed, the copied text is not.
    const QList<Case> cases {
        { Recognition::text(QStringLiteral("one\n\ntwo\nthree\nfour\nfive")), QStringLiteral("Text copied"),
            QStringLiteral("one\ntwo\nthree"), QStringLiteral("one\n\ntwo\nthree\nfour\nfive"), false },
        { Recognition::codes({ QStringLiteral("ABC-1") }), QStringLiteral("Code copied"), QStringLiteral("ABC-1"),
            QStringLiteral("ABC-1"), false },
        { Recognition::codes({ QStringLiteral("A"), QStringLiteral("B") }), QStringLiteral("Codes copied"),
            QStringLiteral("A\nB"), QStringLiteral("A\nB"), false },
        { Recognition::codes({ QStringLiteral(" https://example.org/x \n") }), QStringLiteral("Link copied"),
            QStringLiteral("https://example.org/x"), QStringLiteral(" https://example.org/x \n"), true },
        { Recognition::nothing(), QStringLiteral("No text found"), std::nullopt, std::nullopt, false },
    };
    for (const auto& c : cases) {
        // A new flow for each case keeps the count of one notice and the count of zero writes true
        // for that case alone.
        TextFlow flow;
        flow.recognizer.answer = c.recognition;
        flow.run();
        ASSERT_EQ(flow.preview.notices.size(), 1);
        const auto& notice = flow.preview.notices[0];
        EXPECT_EQ(notice.notice.title, c.title);
        EXPECT_EQ(notice.notice.detail, c.detail);
        EXPECT_EQ(notice.closeAfter, std::optional<Async::Duration>(5s));
        EXPECT_EQ(notice.displayID, std::optional<quint32>(3));
        EXPECT_EQ(flow.pasteboard.readString(), c.copied);
        EXPECT_EQ(bool(notice.action), c.hasAction);
        if (c.hasAction) {
            EXPECT_EQ(notice.notice.actionTitle, std::optional<QString>(QStringLiteral("Open")));
            // Runs the button's action by hand; the fake workspace records the address instead of
            // opening it.
            notice.action();
            EXPECT_EQ(flow.workspace.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/x")) });
        }
        // Copied text also carries the app's own identifier as its source. When nothing was found
        // the pasteboard is not written at all, so its earlier content would survive.
        if (c.copied)
            EXPECT_EQ(flow.pasteboard.readData(QStringLiteral("org.nspasteboard.source")),
                QByteArray("com.zelvix.vantorelle"));
        else
            EXPECT_EQ(flow.pasteboard.writeCount(), 0);
    }
}

TEST(TextCapture, AClipboardThatRefusesTheTextIsReportedInsteadOfTextCopied)
{
    TextFlow flow;
    // The refusal has to be set before the run. The notice still shows the recognized text as its
    // detail, so the user can read what could not be copied.
    flow.pasteboard.setFailsWrites(true);
    flow.recognizer.answer = Recognition::text(QStringLiteral("hello"));
    flow.run();
    ASSERT_EQ(flow.preview.notices.size(), 1);
    EXPECT_EQ(flow.preview.notices[0].notice.title, QStringLiteral("Couldn't copy the text to the clipboard"));
    EXPECT_EQ(flow.preview.notices[0].notice.detail, std::optional<QString>(QStringLiteral("hello")));
}

TEST(TextCapture, ASlowRecognitionShowsTheWorkingNoticeAfterOneSecondOnly)
{
    // One duration on each side of the one-second limit.
    for (const auto takes : { Async::Duration(400ms), Async::Duration(3s) }) {
        TextFlow flow;
        flow.recognizer.clock = &flow.clock;
        flow.recognizer.takes = takes;
        flow.recognizer.answer = Recognition::text(QStringLiteral("x"));
        bool done = false;
        // The lambda captures nothing and takes references as parameters, because the closure
        // object is gone after this statement while the coroutine is still suspended. The
        // references stay good, as both variables outlive the loop below.
        [](TextFlow& flow, bool& done) -> QCoro::Task<> {
            // A named task: GCC 12 destroys temporaries of an awaited call twice.
            auto task = flow.text.recognizeText(QImage(4, 4, QImage::Format_RGB32), 1, 1.0);
            co_await task;
            done = true;
        }(flow, done);
        // Forty steps of 100 ms make 4 s, enough for the 3 s case, and the loop stops as soon as
        // the task is done. Small steps let the one-second mark pass before the recognition ends.
        for (int i = 0; i < 40 && !done; ++i)
            flow.clock.advance(100ms);
        ASSERT_TRUE(done);
        // Goes past the one-second mark in the fast case too: 0.4 s and 2 s make 2.4 s, so a
        // working notice that was still pending would show up in the list.
        flow.clock.advance(2s);
        QStringList titles;
        for (const auto& n : flow.preview.notices)
            titles.append(n.notice.title);
        if (takes < 1s)
            EXPECT_EQ(titles, QStringList { QStringLiteral("Text copied") });
        else
            EXPECT_EQ(titles, (QStringList { QStringLiteral("Recognizing text…"), QStringLiteral("Text copied") }));
    }
}

TEST(TextCapture, AFailedRecognitionIsLoggedAndShown)
{
    TextFlow flow;
    flow.recognizer.error = std::runtime_error("engine gone");
    // The capture has to exist before the run whose messages it collects.
    SystemLog::ScopedCapture log;
    flow.run();
    // The whole capture category is compared, so a second message there would fail the test; the
    // app category is first narrowed to the recognition lines.
    EXPECT_EQ(log.sink().messages(QStringLiteral("capture")),
        QStringList { QStringLiteral("Text recognition failed: engine gone") });
    // The diagnostics log gives the reason the notice shows, not the name of the error's type.
    EXPECT_EQ(log.sink().messages(QStringLiteral("app")).filter(QStringLiteral("Text recognition")),
        QStringList { QStringLiteral("Text recognition of 40×20 px failed: engine gone") });
    ASSERT_EQ(flow.preview.notices.size(), 1);
    EXPECT_EQ(flow.preview.notices[0].notice.title, QStringLiteral("Couldn't recognize the text"));
    EXPECT_EQ(flow.preview.notices[0].notice.detail, std::optional<QString>(QStringLiteral("engine gone")));
    EXPECT_FALSE(flow.pasteboard.readString().has_value());
}

TEST(TextCapture, LogLineNamesSizeScaleSummaryAndJoining)
{
    const QImage image(1280, 720, QImage::Format_RGB32);
    // The blank line is not counted, so five lines give 4, and 312400 µs is written as 312.4 ms.
    EXPECT_EQ(TextCapture::logLine(image, 2, Recognition::text(QStringLiteral("a\nb\n\nc\nd")), 312400us, true),
        QStringLiteral("Text recognition of 1280×720 px at 2.0x: 4 line(s), in 312.4 ms, lines joined"));
    // With joining off the last part is left out, and a whole millisecond still gets one decimal.
    EXPECT_EQ(TextCapture::logLine(image, 1, Recognition::codes({ QStringLiteral("http://a.b") }), 1ms, false),
        QStringLiteral("Text recognition of 1280×720 px at 1.0x: 1 code(s), a web link, in 1.0 ms"));
}

/*
 * Takes a captured image to the clipboard: `recognizeText` awaits the recognizer, `textToCopy`
 * picks what to put on the pasteboard, `copy` writes it, and `showResult` and `logLine` report to
 * the user and the diagnostics log. A second coroutine shows a progress notice when recognition
 * takes longer than a second. The coroutines may outlive the object, so each holds a QPointer and
 * checks it after its await before it touches a member. `prewarm` stands apart from this path and
 * starts its work once.
 */
#include "App/Capture/TextCapture.h"

#include "App/Common/DiagnosticsModel.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "CoreKit/SwiftText.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/FileManager/FileManager.h"

#include <QPointer>

namespace {

// How long a result or a failure stays on screen; the progress notice passes no delay, since
// nobody knows how long recognition will take.
const auto resultCloseDelay = std::chrono::seconds(5);

// Drops empty lines but keeps one that holds only spaces, so such a line still counts in `logLine`
// and `excerpt`.
QStringList nonEmptyLines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TextCapture::TextCapture(TextRecognizing& recognizer, CapturePreferencesStore& preferences,
    DiagnosticsModel& diagnostics, PreviewPresenting& preview, ClipboardHistory& clipboard,
    FileManager::FileManager& workspace, Async::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_recognizer(recognizer)
    , m_preferences(preferences)
    , m_diagnostics(diagnostics)
    , m_preview(preview)
    , m_clipboard(clipboard)
    , m_workspace(workspace)
    , m_clock(clock)
{
}

void TextCapture::prewarm()
{
    if (m_prewarming)
        return;
    // Set before the spawn and not cleared afterwards, so a later call starts nothing, whether the
    // first warm-up is still running, done or failed.
    m_prewarming = true;
    Async::spawn(Log::capture(), QStringLiteral("Text recognition prewarm"), warmUp(this, &m_recognizer, &m_clock));
}

// Static, with all it needs passed in, so that it doesn't rely on `this` after the await. The
// clock is read again before `self` is checked: recognizer and clock must outlive the warm-up even
// when the TextCapture doesn't.
QCoro::Task<> TextCapture::warmUp(QPointer<TextCapture> self, TextRecognizing* recognizer, Async::Clock* clock)
{
    const auto start = clock->now();
    auto warming = recognizer->prewarm();
    co_await warming;
    const auto elapsed = clock->now() - start;
    if (self)
        self->m_diagnostics.log(QStringLiteral("Text recognition ready after ") + formatMilliseconds(elapsed));
}

// Empty lines are dropped before counting: "a", "", "b", "c", "d" gives "a", "b", "c". Shorter
// text comes back whole, without its empty lines.
QString TextCapture::excerpt(const QString& text)
{
    return nonEmptyLines(text).mid(0, 3).join(QLatin1Char('\n'));
}

// Several codes become one text with a code on each line. The empty optional means there is
// nothing to write, so the clipboard keeps what it had.
std::optional<QString> TextCapture::textToCopy(const Recognition& recognition)
{
    switch (recognition.kind()) {
    case Recognition::Kind::text:
        return recognition.recognizedText();
    case Recognition::Kind::codes:
        return recognition.payloads().join(QLatin1Char('\n'));
    case Recognition::Kind::nothing:
        break;
    }
    return std::nullopt;
}

// Gives sizes, counts and the time taken but none of the recognized content, which may be private
// and must stay out of the log.
QString TextCapture::logLine(
    const QImage& image, double scale, const Recognition& recognition, Async::Duration elapsed, bool joinsLines)
{
    QString line = QStringLiteral("Text recognition of %1×%2 px at %3x: ")
                       .arg(image.width())
                       .arg(image.height())
                       .arg(SwiftText::real(scale));
    switch (recognition.kind()) {
    case Recognition::Kind::text:
        line += QString::number(nonEmptyLines(recognition.recognizedText()).size()) + QStringLiteral(" line(s)");
        break;
    case Recognition::Kind::codes:
        line += QString::number(recognition.payloads().size()) + QStringLiteral(" code(s)");
        if (recognition.link())
            line += QStringLiteral(", a web link");
        break;
    case Recognition::Kind::nothing:
        line += QStringLiteral("nothing");
        break;
    }
    line += QStringLiteral(", in ") + formatMilliseconds(elapsed);
    if (joinsLines)
        line += QStringLiteral(", lines joined");
    return line;
}

bool TextCapture::copy(const QString& text)
{
    return m_clipboard.writeToPasteboard(
        { PasteboardData { QStringLiteral("public.utf8-plain-text"), text.toUtf8() } });
}

// Waits a second before it shows anything, so a quick recognition goes straight to its result
// without a flash of progress.
QCoro::Task<> TextCapture::showWorkingNotice(
    QPointer<TextCapture> self, Async::Clock* clock, Async::CancellationToken token, std::optional<quint32> displayID)
{
    try {
        auto waiting = clock->sleep(std::chrono::seconds(1), token);
        co_await waiting;
    } catch (const Async::CancellationError&) {
    }
    // Checked whether or not the sleep threw: a cancel can also arrive when the wait is already
    // over, and a late progress notice would then cover the result.
    if (token.isCancelled() || !self)
        co_return;
    self->m_preview.showNotice(
        PreviewNotice { tr("Recognizing text…"), std::nullopt, std::nullopt, true }, displayID, std::nullopt, {});
}

QCoro::Task<> TextCapture::recognizeText(QImage image, std::optional<quint32> displayID, double scale)
{
    QPointer<TextCapture> self(this);
    // Read once before the await, so the recognizer and the log line agree even if the preference
    // changes meanwhile.
    const bool joinsLines = m_preferences.preferences().joinsRecognizedLines;
    const auto start = m_clock.now();

    Async::CancellationToken working;
    // A QCoro task runs as soon as it is called, so the one-second wait starts here, alongside the
    // recognition, without being awaited.
    auto workingNotice = showWorkingNotice(self, &m_clock, working, displayID);
    (void)workingNotice;

    std::optional<Recognition> recognition;
    std::exception_ptr failure;
    try {
        auto task = m_recognizer.recognize(image, scale, joinsLines);
        recognition = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike, because the exception was only stored; the progress
    // notice is called off before any result is shown.
    working.cancel();
    if (!self)
        co_return;

    if (failure) {
        const QString description = Async::errorDescription(failure);
        Log::capture().error(QStringLiteral("Text recognition failed: ") + description);
        // The reason the notice gives, so that a reader of the log learns what the user was told.
        m_diagnostics.log(QStringLiteral("Text recognition of %1×%2 px failed: %3")
                              .arg(image.width())
                              .arg(image.height())
                              .arg(description));
        m_preview.showNotice(PreviewNotice { tr("Couldn't recognize the text"), description, std::nullopt, false },
            displayID, resultCloseDelay, {});
        co_return;
    }

    // Stays true when there is nothing to copy, so `showResult` keeps "No text found" instead of
    // reporting a refused write.
    bool copied = true;
    if (const auto text = textToCopy(*recognition))
        copied = copy(*text);
    showResult(*recognition, displayID, copied);
    m_diagnostics.log(logLine(image, scale, *recognition, m_clock.now() - start, joinsLines));
}

void TextCapture::showResult(const Recognition& recognition, std::optional<quint32> displayID, bool copied)
{
    PreviewNotice notice;
    std::function<void()> action;
    switch (recognition.kind()) {
    case Recognition::Kind::text:
        notice.title = tr("Text copied");
        notice.detail = excerpt(recognition.recognizedText());
        break;
    case Recognition::Kind::codes:
        // `link` gives a value only for a single code that is a web address; the link itself is
        // already on the clipboard, and opening it is left to the user.
        if (const auto link = recognition.link()) {
            notice.title = tr("Link copied");
            notice.detail = link->toString();
            notice.actionTitle = tr("Open");
            // The notice may keep the action longer than this object lives; the guarded pointer
            // makes a late click do nothing.
            QPointer<TextCapture> self(this);
            action = [self, url = *link]() {
                if (self)
                    self->m_workspace.openURL(url);
            };
        } else {
            notice.title = recognition.payloads().size() == 1 ? tr("Code copied") : tr("Codes copied");
            notice.detail = excerpt(recognition.payloads().join(QLatin1Char('\n')));
        }
        break;
    case Recognition::Kind::nothing:
        notice.title = tr("No text found");
        break;
    }
    if (!copied) {
        // The pasteboard refused the write: saying "copied" would be untrue, so the notice says what happened and
        // still shows what was found.
        notice.title = tr("Couldn't copy the text to the clipboard");
        // The button goes together with its action, while the detail set above stays.
        notice.actionTitle.reset();
        action = {};
    }
    m_preview.showNotice(notice, displayID, resultCloseDelay, action);
}

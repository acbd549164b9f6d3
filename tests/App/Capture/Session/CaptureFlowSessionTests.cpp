// The capture flow end to end on the session's X server: the real screen capture, overlay, preview stack,
// recognizer, clipboard, file writer and permissions; only the alerts and the file manager are fakes.
#include "App/Capture/CaptureCoordinator.h"
#include "App/Capture/TextCapture.h"
#include "App/Common/AlertPresenter.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/ScreenActivity.h"
#include "App/Common/TrimOpening.h"
#include "App/Editor/EditorCoordinator.h"
#include "App/Settings/SettingsTexts.h"
#include "CaptureKit/ScreenCaptureService.h"
#include "CaptureKit/WindowLevels.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "OverlayKit/AreaSelectionOverlay.h"
#include "OverlayKit/OverlayPanelPool.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/Session/SystemPermissionProvider.h"
#include "Platform/SystemLog/SystemLog.h"
#include "Platform/Workspace/Workspace.h"
#include "PostCaptureKit/PreviewPanel.h"
#include "PostCaptureKit/PreviewStack.h"
#include "PostCaptureKit/SystemPreviewScreens.h"
#include "RecognitionKit/TextRecognizer.h"
#include "ZevizuZur/DocumentLibrary.h"
#include "support/AppSession.h"
#include "support/Recorders.h"
#include "support/TestEnvironment.h"
#include "support/X11Clients.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace {

using TestEnvironment::waitUntil;

/// A window of another process at a known place; gone with this object.
class OtherWindow {
public:
    // The program prints its window's id as the first line of its output. If nothing comes within
    // 15 seconds, or the line is no number, `id` stays 0, so tests assert on it before they use
    // the window.
    OtherWindow(const QString& program, QStringList arguments)
    {
        process.start(program, arguments);
        if (process.waitForReadyRead(15000))
            id = xcb_window_t(process.readLine().trimmed().toULongLong());
        // `frame` is looked up only once the window has settled. If that wait runs out it stays 0,
        // and both the focus wait below and the destructor's wait for the frame to go are skipped.
        if (id && waitUntil([&] { return desktop.isSettled(id); }))
            frame = desktop.topLevel(id);
        // The window manager hands a new window the focus. The app hears of its loss just before a capture starts,
        // as on a busy machine: the overlay that comes up then must not take it for a loss of its own.
        if (frame && !waitUntil([&] { return desktop.focus() == id || desktop.activeWindow() == id; }, 5000))
            std::cerr << "the new window never got the focus\n";
    }
    ~OtherWindow()
    {
        // Closing its input is the program's signal to quit. One that is still running after 3
        // seconds is killed, and the second wait lets that end, so that the QProcess isn't
        // destroyed with a running child.
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
        // Its frame goes when the window manager hears of it: the next test's capture must not find it.
        if (frame)
            waitUntil([&] { return !desktop.isViewable(frame); });
    }
    AppSession::Desktop desktop;
    QProcess process;
    xcb_window_t id = 0;
    xcb_window_t frame = 0;
};

// A QProcess member can be neither copied nor moved, so this has to return a temporary, which is
// built straight into the caller's variable. A named local returned here would not compile.
OtherWindow patternWindow(QRect frame, const QString& title)
{
    return OtherWindow(QStringLiteral(SCREEN_TEST_WINDOW),
        { QString::number(frame.x()), QString::number(frame.y()), QString::number(frame.width()),
            QString::number(frame.height()), title });
}

// The colour expected at a point counted from the window's client corner. For (100, 80): 700 & 255
// = 188, 400 & 255 = 144 and 540 & 255 = 28. Each channel wraps at 256, so neighbouring pixels
// differ, and an image shifted by one pixel fails the comparison. The alpha is opaque, as it is in
// the RGB32 images compared with it.
QRgb patternPixel(int x, int y)
{
    return qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255);
}

// Notes each warning as "title: text" and completes without suspending, so a failing capture
// doesn't wait for someone to close a dialog, and the test can print what went wrong.
class NoAlerts final : public AlertPresenter {
public:
    QStringList shown;
    QCoro::Task<> showWarning(QString title, QString text) override
    {
        shown.append(title + QStringLiteral(": ") + text);
        co_return;
    }
};

// The capture flow put together as members that refer to one another. They are built in the order
// declared and destroyed in reverse, so a member has to stay below those its initializer uses;
// `output` and `coordinator` come last and go first.
struct Session {
    // The comma expression runs isolate() as the very first initializer, before `root` is read and
    // before the pasteboard, defaults and document library are made. The value itself is always
    // true.
    bool isolated = (TestEnvironment::isolate(), true);
    SystemLog::ScopedCapture log;
    // How many "armed after" messages overlayIsUp() has already accounted for. The first call
    // needs more than 0 of them and raises this to 1, so a second call in the same session needs
    // two messages and can't succeed on the first overlay's.
    qsizetype armed = 0;
    QString root = TestEnvironment::root();
    QString captures = root + QStringLiteral("/Captures");
    Pasteboard::SystemPasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard, [this] { return root; } };
    ClipboardHistory clipboard { pasteboard, QStringLiteral("com.zelvix.vantorelle") };
    EditorCoordinator editors { std::make_shared<DocumentLibrary>(root + QStringLiteral("/Documents")) };
    RecordingPins pins;
    NullTrimOpening trims;
    Defaults::UserDefaults defaults { root + QStringLiteral("/defaults"), QStringLiteral("session") };
    CapturePreferencesStore preferences { defaults };
    PermissionsModel permissions { std::make_shared<SystemPermissionProvider>() };
    ScreenCaptureService capturer { qint32(::getpid()), WindowLevels::current() };
    AreaSelectionOverlays overlays;
    TextRecognizer recognizer;
    NoAlerts alerts;
    FileManager::FakeFileManager files;
    SystemPreviewScreens screens;
    PreviewPanelMaker panels { screens };
    // Made with empty actions, because the real ones come from `output`, which itself needs the
    // stack. The constructor sets them once both exist.
    std::unique_ptr<PreviewStack> stack = std::make_unique<PreviewStack>(PreviewStrings::localized(), PreviewActions(),
        PreviewLayout(), screens, panels, Async::ContinuousClock::shared());
    ScreenActivity activity;
    std::unique_ptr<CaptureOutput> output;
    std::unique_ptr<CaptureCoordinator> coordinator;

    /// `alertPresenter` shows the failures; by default they are only noted in `alerts`.
    explicit Session(std::function<void(CapturePreferences&)> configure = {}, AlertPresenter* alertPresenter = nullptr)
    {
        // The save folder is set first and the test's own changes follow, so `configure` can
        // override it. This happens before the output and the coordinator are made. Nothing here
        // creates the folder: the flow has to do that when it saves.
        preferences.modify([&](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(captures);
            if (configure)
                configure(p);
        });
        CaptureOutput::Environment route { *stack, alertPresenter ? *alertPresenter : alerts, files, editors,
            *editors.library, pins, trims };
        route.previewsDirectory = root + QStringLiteral("/Previews");
        output = std::make_unique<CaptureOutput>(preferences, clipboard, route);
        CaptureCoordinator::Environment environment { overlays, *stack, recognizer, Workspace::X11Workspace::shared(),
            files, pins };
        environment.overlayHint = &SettingsTexts::hint;
        // Qt's cursor position is converted to the app's global coordinates, because the flow
        // expects those from this callback.
        environment.pointerLocation
            = [] { return std::optional<QPointF>(Screen::ScreenCoordinates::toGlobal(QPointF(QCursor::pos()))); };
        coordinator = std::make_unique<CaptureCoordinator>(
            capturer, preferences, permissions, diagnostics, clipboard, *output, activity, environment);
        stack->setActions(output->previewActions());
    }
    ~Session()
    {
        // Printed here, while `log` and the rest of the session still exist, and only when the
        // current test has failed.
        if (::testing::Test::HasFailure())
            std::cerr << "log:\n" << log.sink().messages().join('\n').toStdString() << '\n';
        // The cards fade out and go: the next test's cards must not meet them on the screen.
        QList<QPointer<QWidget>> cards;
        // The widgets are noted before closeAll(), since the stack may no longer list them
        // afterwards. Each QPointer turns null when its widget is deleted, which is what the wait
        // below looks for; with no cards that wait ends at once.
        for (const auto& item : stack->items())
            cards.append(dynamic_cast<QWidget*>(item->panel.get()));
        stack->closeAll();
        waitUntil([&] { return std::all_of(cards.begin(), cards.end(), [](const auto& card) { return card.isNull(); }); });
        // The app lets the pooled overlay panels go when it quits; a test's application never does.
        OverlayPanelPool::shared().clear();
    }

    /// True once the overlay covers the screen and can take the pointer.
    bool overlayIsUp()
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // Looks through this process's own windows for a visible, exposed one at least as large as
        // the primary screen. Exposure matters as well as visibility: a window can count as
        // visible in Qt before the X server shows it.
        const bool covered = waitUntil([&] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->isVisible() && window->isExposed() && window->width() >= screen.width()
                    && window->height() >= screen.height())
                    return true;
            }
            return false;
        });
        // The flow arms the overlay once every display's image is in it, and says so in its log.
        return covered && waitUntil([&] { return log.sink().messages(QStringLiteral("app")).filter("armed after").size() > armed; })
            && (++armed, true);
    }
    bool finished()
    {
        // Also true when no capture has begun, so a test should check some effect of the capture
        // too: a file, a card or the clipboard.
        return waitUntil([&] { return !coordinator->hasCurrent(); }, 30000);
    }
    // A folder that doesn't exist yet, or a plain file in its place, gives an empty list and no
    // error.
    QStringList savedFiles() const { return QDir(captures).entryList({ QStringLiteral("*.png") }, QDir::Files); }
    bool fileAppears()
    {
        // The name can show before all the bytes are written, so tests call finished() as well
        // before they read the file.
        return waitUntil([&] { return !savedFiles().isEmpty(); }, 30000);
    }
};

QImage screenGrab(const QRect& rect)
{
    // Window 0 stands for the whole screen, so this reads whatever is on top at that moment. Call
    // it only after the overlay is gone. The format matches that of the saved images, as images in
    // different formats can compare unequal.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QString simplified(QString text)
{
    // Case and all white space are dropped, so a recognizer that breaks the line or joins two
    // words still matches: "The quick" and "the\nquick" both become "thequick".
    return text.toLower().remove(QRegularExpression(QStringLiteral("\\s+")));
}

} // namespace

TEST(CaptureFlowSession, DraggedAreaIsSavedAsADatedPngEqualToTheScreenAndIsOnTheClipboard)
{
    Session session([](CapturePreferences& p) { p.showPreview = false; });
    ASSERT_EQ(session.permissions.status(Permission::screenRecording), PermissionStatus::granted);
    OtherWindow window = patternWindow(QRect(300, 200, 600, 400), QStringLiteral("Pattern"));
    ASSERT_NE(window.id, 0u);
    AppSession::Desktop x;
    const QRect client = x.outline(window.id);
    ASSERT_TRUE(client.isValid());

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    session.coordinator->startAreaCapture();
    ASSERT_TRUE(session.overlayIsUp());
    const QRect area(client.topLeft() + QPoint(100, 80), QSize(300, 200));
    // The end is the corner plus the full size, not bottomRight(), which in a QRect lies one pixel
    // short. From (0, 0) the drag runs to (300, 200) and covers the columns 0 to 299.
    x.drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    ASSERT_TRUE(session.fileAppears());
    ASSERT_TRUE(session.finished());
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_TRUE(session.alerts.shown.isEmpty()) << session.alerts.shown.join('\n').toStdString();

    const QStringList files = session.savedFiles();
    ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
    const auto match
        = QRegularExpression(QStringLiteral("^Vantorelle (\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d)\\.png$"))
              .match(files.first());
    ASSERT_TRUE(match.hasMatch()) << files.first().toStdString();
    const QDateTime named = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    // The name holds whole seconds in local time, so the lower bound is cut down to a whole second
    // too: with `before` at 12:00:04.700 the earliest name accepted is 12.00.04.
    EXPECT_TRUE(named >= before.addMSecs(-before.time().msec()) && named <= after) << match.captured(1).toStdString();

    QFile file(session.captures + QLatin1Char('/') + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QImage saved = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), area.size());
    EXPECT_EQ(saved, screenGrab(area)) << "the file differs from that area of the screen";
    // And that area really is the other client's pattern, not something that happened to lie on top.
    EXPECT_EQ(saved.pixel(0, 0), patternPixel(100, 80));
    // The last pixel of a 300×200 area is (299, 199). With the area's offset of (100, 80) that is
    // the pattern's (399, 279), so a shift or a scaled image shows here even if the first corner
    // is right.
    EXPECT_EQ(saved.pixel(299, 199), patternPixel(399, 279));

    // Compares bytes, not pixels: the clipboard has to offer the very PNG that was written to the
    // file. The read goes through another process, so the data really crosses the X server.
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ QStringLiteral("read"), QStringLiteral("image/png") }), bytes)
        << "a second X client reads other bytes from the clipboard";
}

TEST(CaptureFlowSession, WindowCaptureTakesTheWindowUnderTheClick)
{
    Session session([](CapturePreferences& p) { p.showPreview = false; });
    OtherWindow decoy = patternWindow(QRect(1150, 250, 320, 240), QStringLiteral("Decoy"));
    OtherWindow target = patternWindow(QRect(250, 300, 500, 350), QStringLiteral("Target"));
    ASSERT_NE(decoy.id, 0u);
    ASSERT_NE(target.id, 0u);
    AppSession::Desktop x;
    const QRect client = x.outline(target.id);
    ASSERT_TRUE(client.isValid());

    session.coordinator->startWindowCapture();
    ASSERT_TRUE(session.overlayIsUp());
    // Inside the decoy's requested place, which spans 1150 to 1469 across and 250 to 489 down. A
    // flow that kept the first window it saw under the pointer would save the decoy.
    x.moveTo(QPoint(1300, 350)); // over the decoy first, as a user's pointer passes by
    x.moveTo(client.center());
    x.click(client.center() + QPoint(1, 1));
    ASSERT_TRUE(session.fileAppears());
    ASSERT_TRUE(session.finished());
    EXPECT_TRUE(session.alerts.shown.isEmpty()) << session.alerts.shown.join('\n').toStdString();

    const QStringList files = session.savedFiles();
    ASSERT_EQ(files.size(), 1);
    const QImage saved
        = QImage(session.captures + QLatin1Char('/') + files.first()).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(saved.isNull());
    // The whole window as the user sees it, decorations included, with its own pixels where they are on screen.
    const QRect frame = x.outline(x.topLevel(target.id));
    ASSERT_EQ(saved.size(), frame.size());
    // Cuts the client part out of the framed image. If the client began 4 pixels right of the
    // frame's corner and 24 below it, the copy would start at (4, 24).
    const QImage inner = saved.copy(QRect(client.topLeft() - frame.topLeft(), client.size()));
    EXPECT_EQ(inner, screenGrab(client));
    EXPECT_EQ(inner.pixel(10, 20), patternPixel(10, 20));
    EXPECT_EQ(
        inner.pixel(client.width() - 1, client.height() - 1), patternPixel(client.width() - 1, client.height() - 1));
}

TEST(CaptureFlowSession, TextCaptureOfASentencePutsItOnTheClipboard)
{
    const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog");
    Session session;
    OtherWindow window(QStringLiteral(TEXT_TEST_WINDOW),
        { QStringLiteral("300"), QStringLiteral("300"), QStringLiteral("900"), QStringLiteral("160"), sentence });
    ASSERT_NE(window.id, 0u);
    AppSession::Desktop x;
    const QRect client = x.outline(window.id);
    ASSERT_TRUE(client.isValid());

    // A known text without the sentence, so the wait below can only be met by what the capture
    // puts there.
    session.pasteboard.writeString(QStringLiteral("before"));
    session.coordinator->startTextCapture();
    ASSERT_TRUE(session.overlayIsUp());
    x.drag(client.topLeft() + QPoint(10, 10), client.bottomRight() - QPoint(10, 10));
    ASSERT_TRUE(waitUntil(
        [&] { return simplified(session.pasteboard.readString().value_or(QString())).contains(simplified(sentence)); },
        60000))
        << "clipboard: " << session.pasteboard.readString().value_or(QString()).toStdString();
    EXPECT_TRUE(simplified(QString::fromUtf8(TestEnvironment::runClipboardProbe({ QStringLiteral("text") })))
                    .contains(simplified(sentence)));
    ASSERT_TRUE(session.finished());
    // Checked after finished(), so that a file written late in the flow would be caught too.
    EXPECT_TRUE(session.savedFiles().isEmpty()) << "a text capture saves no image";
    EXPECT_TRUE(session.alerts.shown.isEmpty());
}

TEST(CaptureFlowSession, AreaCaptureShowsACard)
{
    Session session([](CapturePreferences& p) { p.showPreview = true; });
    OtherWindow window = patternWindow(QRect(200, 150, 400, 300), QStringLiteral("Pattern"));
    ASSERT_NE(window.id, 0u);
    AppSession::Desktop x;
    const QRect client = x.outline(window.id);

    session.coordinator->startAreaCapture();
    ASSERT_TRUE(session.overlayIsUp());
    x.drag(client.topLeft() + QPoint(20, 20), client.topLeft() + QPoint(220, 170));
    ASSERT_TRUE(session.finished());
    // The flow's end and the card's arrival are waited for separately, so the test doesn't depend
    // on their order.
    ASSERT_TRUE(waitUntil([&] { return !session.stack->items().empty(); }));
    const auto& card = session.stack->items().front();
    ASSERT_TRUE(card->panel);
    QWidget* panel = dynamic_cast<PreviewPanel*>(card->panel.get());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible() && !panel->visibleRegion().isEmpty(); }));
    // The card slides onto the screen; its file is the one just saved.
    EXPECT_TRUE(
        waitUntil([&] { return QGuiApplication::primaryScreen()->geometry().contains(panel->frameGeometry()); }));
    ASSERT_TRUE(card->content.fileURL);
    // Comparing whole lists checks two things at once: just one file was saved, and it is the one
    // the card points to.
    EXPECT_EQ(session.savedFiles(), QStringList { card->content.fileURL->fileName() });
}

TEST(CaptureFlowSession, AfterAFailedSaveIsDismissedTheNextCaptureSavesItsFile)
{
    // Declared before the session, so it outlives the output that is handed it.
    MessageBoxAlertPresenter boxes;
    Session session([](CapturePreferences& p) { p.showPreview = false; }, &boxes);
    // A file where the capture folder should be: nothing can be saved in it.
    {
        // Opening it for writing creates an empty file, which takes the folder's name. The inner
        // scope closes it before the capture starts.
        QFile blocker(session.captures);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    session.coordinator->startFullScreenCapture();
    QPointer<QMessageBox> box;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(window); candidate && candidate->isVisible())
                box = candidate;
        }
        // The click below goes through the X server, so the box has to be on the screen, not
        // merely created. The QPointer covers a box that is deleted once it is dismissed.
        return box && box->windowHandle() && box->windowHandle()->isExposed();
    }));
    // The headline is the message, where the user reads it; the detail says why.
    EXPECT_EQ(box->text(), QStringLiteral("Couldn't save the capture"));
    EXPECT_FALSE(box->informativeText().isEmpty());
    EXPECT_NE(box->windowTitle(), box->text());

    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ASSERT_TRUE(ok);
    AppSession::Desktop x;
    x.click(ok->mapToGlobal(ok->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); }));
    ASSERT_TRUE(session.finished()) << "the failed capture still counts as running";

    // Frees the name, so the folder can now be made. The same session is kept on purpose: the
    // point is that its coordinator accepts another capture after a failure.
    QFile::remove(session.captures);
    session.coordinator->startFullScreenCapture();
    ASSERT_TRUE(session.fileAppears());
    ASSERT_TRUE(session.finished());
    EXPECT_EQ(session.savedFiles().size(), 1);
}

TEST(CaptureFlowSession, FullScreenCaptureTakesTheDisplayUnderThePointerWhenNoneIsPrimary)
{
    // Two displays, the right one listed first and neither of them primary: the main display is the one at the
    // desktop's origin, for the pointer as for the capture.
    const X11Clients::Monitors monitors({ { "VanRight", "960/254x1080/286+960+0", "none" },
        { "VanLeft", "960/254x1080/286+0+0", "screen" } });
    ASSERT_TRUE(monitors.ok);
    // Qt learns of the new displays through events. The session is made only after both are known,
    // since its parts may read the screens as they are built.
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::screens().size() == 2; }));

    Session session([](CapturePreferences& p) { p.showPreview = false; });
    OtherWindow window = patternWindow(QRect(1200, 300, 400, 300), QStringLiteral("Right"));
    ASSERT_NE(window.id, 0u);
    AppSession::Desktop x;
    x.moveTo(QPoint(1400, 500));
    // The session's pointerLocation reads QCursor::pos(), so the capture must not start before Qt
    // reports the new place.
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(1400, 500); }));

    session.coordinator->startFullScreenCapture();
    ASSERT_TRUE(session.fileAppears());
    ASSERT_TRUE(session.finished());
    const QImage saved = QImage(session.captures + QLatin1Char('/') + session.savedFiles().first())
                             .convertToFormat(QImage::Format_RGB32);
    // Rules out an image of the whole 1920-pixel desktop. Both displays have this size, though, so
    // only the pixels below tell the right one from the left.
    ASSERT_EQ(saved.size(), QSize(960, 1080));
    // The pattern window's own pixels, where it lies on the right display.
    const QRect client = x.outline(window.id).translated(-960, 0);
    ASSERT_TRUE(client.isValid());
    // The right display starts at x = 960, so a client at (1200, 300) on the desktop lies at (240,
    // 300) in the image, and the pixel compared here is (250, 320).
    EXPECT_EQ(saved.pixel(client.topLeft() + QPoint(10, 20)), patternPixel(10, 20))
        << "the capture shows another display than the pointer's";
    EXPECT_EQ(saved.pixel(client.topLeft() + QPoint(300, 250)), patternPixel(300, 250));
}

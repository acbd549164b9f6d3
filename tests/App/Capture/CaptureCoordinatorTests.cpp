/*
 * Runs the capture route from start to finish against fakes: a start call on the coordinator
 * passes the permission check, takes the display or asks an overlay for a choice, and hands the
 * image to the output, which copies, saves, documents, pins or shows it. One fixture struct owns
 * all the parts, which refer to each other, so a test sets preferences and fakes first, then
 * starts a capture and reads what the fakes recorded. A start call returns before its capture is
 * over, so results count only once the coordinator has no current capture. Some tests call the
 * output or the previews folder directly instead.
 */
#include "App/Capture/CaptureCoordinator.h"
#include "App/Capture/TextCapture.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/ScreenActivity.h"
#include "CaptureKit/ImageEncoder.h"
#include "CaptureKit/ImageExportError.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Screen/ScreenError.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "Platform/SystemLog/SystemLog.h"
#include "ZevizuZur/CocoaError.h"
#include "support/CaptureFakes.h"
#include "support/Recorders.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using TestEnvironment::waitUntil;

// Fills the image with one colour, then marks one pixel per column at row x % height, so a crop
// taken from the wrong place differs from the expected one. In a 200 by 100 image, column 150 is
// marked at row 50 with colour (150, 10, 250). The height must not be zero, because it is the
// divisor.
QImage testImage(int width, int height, QRgb color = qRgb(200, 40, 90))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    for (int x = 0; x < width; ++x)
        image.setPixel(x, x % height, qRgb(x % 256, 10, 250));
    return image;
}

// Members are built in the order they are declared and destroyed in reverse, and later ones hold
// references to earlier ones. The coordinator therefore goes first, then the output, then the
// fakes both were given. A new member belongs above whatever uses it.
struct Flow {
    // Has to stay the first member: the comma expression calls isolate() before the members below
    // read TestEnvironment::root() for their paths. The stored value is just true.
    bool isolated = (TestEnvironment::isolate(), true);
    Async::FakeClock clock;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard };
    // The PNG capture test expects this same identifier back from the pasteboard as the source of
    // the copy.
    ClipboardHistory clipboard { pasteboard, QStringLiteral("com.zelvix.vantorelle") };
    RecordingDocuments documents { TestEnvironment::root() + QStringLiteral("/Documents") };
    RecordingEditors editors;
    RecordingPins pins;
    RecordingTrims trims;
    /// How many edits had reached the editors each time the app was brought to the front.
    QList<int> activations;
    FakeCapturer capturer;
    // Shared with the permissions model, so a test can still change a status after the fixture is
    // built.
    std::shared_ptr<FakePermissionProvider> permissionProvider = std::make_shared<FakePermissionProvider>();
    PermissionsModel permissions { permissionProvider };
    FakeOverlays overlays;
    FakePreview preview;
    FakeRecognizer recognizer;
    FakeApplications applications;
    FakeAlerts alerts;
    FileManager::FakeFileManager workspace;
    Defaults::UserDefaults defaults { TestEnvironment::root() + QStringLiteral("/defaults"), QStringLiteral("test") };
    CapturePreferencesStore preferences { defaults };
    // Counts calls of the encode hook. It is atomic so that the count holds even when the hook
    // runs on another thread.
    std::atomic<int> encodes { 0 };
    // Formats for which the encode hook throws. It starts empty, so encoding works unless a test
    // fills it.
    QList<ImageFormat> failingFormats;
    QList<Permission> settingsOpened;
    QString previewsDirectory = TestEnvironment::root() + QStringLiteral("/runtime/com.zelvix.vantorelle/Previews");
    ScreenActivity activity;
    // Declared before the coordinator, which is built with a reference to it. A test that drops
    // both by hand must reset the coordinator first, as the destructor does.
    std::unique_ptr<CaptureOutput> output;
    std::unique_ptr<CaptureCoordinator> coordinator;

    // Builds a route in which a full-screen capture succeeds: permission granted, one display, a
    // save folder below the test root. The hooks capture `this`, so the object has to stay where
    // it was built for as long as the output and the coordinator live.
    Flow()
    {
        // Display 7 starts at (0, 0), and its image has as many pixels as its frame has units. A
        // rectangle in the frame can therefore be used unchanged to crop the image.
        capturer.display = DisplayCapture { 7, QRectF(0, 0, 200, 100), 1, testImage(200, 100) };
        permissionProvider->setStatus(Permission::screenRecording, PermissionStatus::granted);
        preferences.modify([](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(TestEnvironment::root() + QStringLiteral("/Captures"));
        });
        CaptureOutput::Environment route { preview, alerts, workspace, editors, documents, pins, trims };
        // Adds trims to edits, so a video sent to the trim window counts just as an image sent to
        // an editor does. The number is read at the moment of activation and so shows whether the
        // card had already been handed on.
        route.activate = [this] { activations.append(int(editors.edited().size() + trims.opened.size())); };
        // The output and the coordinator share one clock, so a single advance() moves time for
        // both.
        route.clock = &clock;
        // Matches the height of the fake display. The pin test relies on it: an area with top 20
        // and height 30 ends up at y = 100 - 20 - 30 = 50.
        route.mainDisplayHeight = [] { return 100.0; };
        route.encode = [this](const QImage& image, ImageFormat format, bool transparent, double scale) {
            // Counted before the failure check, so an attempt that throws is included as well.
            ++encodes;
            if (failingFormats.contains(format))
                throw ImageExportError::makeEncodingFailed(format);
            return ImageEncoder::encode(image, format, transparent, scale);
        };
        route.previewsDirectory = previewsDirectory;
        output = std::make_unique<CaptureOutput>(preferences, clipboard, route);
        CaptureCoordinator::Environment environment { overlays, preview, recognizer, applications, workspace, pins };
        environment.clock = &clock;
        // A point inside the frame of the only display, so the pointer is never off screen.
        environment.pointerLocation = [] { return std::optional<QPointF>(QPointF(50, 50)); };
        environment.openPermissionSettings = [this](Permission p) { settingsOpened.append(p); };
        coordinator = std::make_unique<CaptureCoordinator>(
            capturer, preferences, permissions, diagnostics, clipboard, *output, activity, environment);
    }

    // Passes on the result of waitUntil. Callers wrap it in ASSERT_TRUE, so that a capture still
    // running stops the test instead of letting later checks read half-made results.
    bool finish()
    {
        return waitUntil([this] { return !coordinator->hasCurrent(); });
    }
};

} // namespace

// The gate holds the first overlay open, which keeps that capture current while three other
// requests arrive. Once it has ended, a new request has to be accepted again, which shows that
// dropping requests leaves the coordinator usable.
TEST(CaptureCoordinator, RequestsWhileACaptureRunsAreDropped)
{
    Flow flow;
    Gate gate;
    flow.overlays.gate = &gate;
    flow.coordinator->startAreaCapture();
    ASSERT_TRUE(waitUntil([&] { return flow.overlays.records.size() == 1; }));
    ASSERT_TRUE(flow.coordinator->hasCurrent());

    flow.coordinator->startAreaCapture();
    flow.coordinator->startFullScreenCapture();
    flow.coordinator->startPinCapture();
    // Runs the event loop for a while, so that a request accepted by mistake would have time to
    // show up in the counts below.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(flow.overlays.records.size(), 1);
    // An accepted full-screen request would have raised this count. The overlay count covers the
    // area and pin requests.
    EXPECT_EQ(flow.capturer.displayCalls, 0);

    gate.open(); // Escape: no choice
    ASSERT_TRUE(flow.finish());
    EXPECT_TRUE(flow.alerts.shown.isEmpty());
    // The gate is already open and no choice is set, so this overlay also ends without a
    // selection. The mode and the label show which start method opened it.
    flow.coordinator->startWindowCapture();
    ASSERT_TRUE(waitUntil([&] { return flow.overlays.records.size() == 2; }));
    EXPECT_EQ(flow.overlays.modes.last(), SelectionOverlay::Mode::window);
    EXPECT_EQ(flow.overlays.labels.last(), QStringLiteral("Select a window to capture"));
    ASSERT_TRUE(flow.finish());
}

// Two steps of one capture fail, and their alerts must queue. The capture stays current, and the
// activity stays busy, until the second alert has been dismissed.
TEST(CaptureCoordinator, FailedStepsAlertOneAfterAnotherAndTheCaptureEndsAfterTheLast)
{
    Flow flow;
    // Alerts now stay up until dismiss() is called, which lets the test look at the state between
    // them.
    flow.alerts.manual = true;
    // Only PNG fails while files are saved as JPEG. The clipboard copy breaks, but saving still
    // works and gives the card its file.
    flow.failingFormats = { ImageFormat(ImageFormat::png) };
    flow.preferences.modify([&](CapturePreferences& p) { p.format = ImageFormat(ImageFormat::jpeg); });
    flow.documents.fails = true;
    // Has to exist before the capture starts, since the log lines checked at the end are written
    // while it runs.
    SystemLog::ScopedCapture log;

    flow.coordinator->startFullScreenCapture();
    ASSERT_TRUE(waitUntil([&] { return flow.alerts.shown.size() == 1; }));
    EXPECT_EQ(flow.alerts.shown[0].first, QStringLiteral("Couldn't copy the capture"));
    EXPECT_EQ(flow.alerts.shown[0].second, QStringLiteral("The capture couldn't be converted to PNG."));
    // The card is already on screen, with the JPEG that was saved.
    ASSERT_EQ(flow.preview.cards.size(), 1);
    EXPECT_TRUE(flow.preview.cards[0].first.fileURL.has_value());
    // Gives a second alert the chance to appear too early. The count must still be one while the
    // first is up.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(flow.alerts.shown.size(), 1);
    EXPECT_TRUE(flow.coordinator->hasCurrent());
    // No recording or scrolling capture may start before the last alert is gone.
    EXPECT_TRUE(flow.activity.isBusyApartFrom(ScreenActivity::Flow::recording));

    flow.alerts.dismiss();
    ASSERT_TRUE(waitUntil([&] { return flow.alerts.shown.size() == 2; }));
    EXPECT_EQ(flow.alerts.shown[1].first, QStringLiteral("Couldn't save the editable document"));
    EXPECT_EQ(flow.alerts.shown[1].second,
        QStringLiteral("The image couldn't be linked to its document: Input/output error."));
    EXPECT_TRUE(flow.coordinator->hasCurrent());
    flow.alerts.dismiss();
    ASSERT_TRUE(flow.finish());
    // The capturing flag has to be cleared with the last alert, or other recordings would stay
    // blocked.
    EXPECT_FALSE(flow.activity.isRunning(ScreenActivity::Flow::capturing));

    // The log names the step and the error type, while the alerts carry the wording for the user.
    // Both come in step order: copy, then document.
    const QStringList lines = log.sink().messages(QStringLiteral("capture"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Capture step copy failed: ImageExportError")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Capture step document failed: DocumentLibraryError")));
}

// Calls the report directly with prepared errors. They are assigned as document, save, copy, the
// reverse of the order expected on screen, so the alerts can't pass by following the order of
// assignment.
TEST(CaptureCoordinator, AnOutcomeWithThreeStepErrorsShowsThreeAlertsInStepOrder)
{
    Flow flow;
    flow.alerts.manual = true;
    CaptureOutput::Products products;
    // An unreadable capture reaches the user in its own words, not as its log text.
    products.documentError = std::make_exception_ptr(
        CocoaError(CocoaError::fileReadCorruptFile, QUrl::fromLocalFile(QStringLiteral("/tmp/Shot.png"))));
    products.saveError = std::make_exception_ptr(Files::FileError(QStringLiteral("open"), QStringLiteral("/x"), EACCES));
    products.copyError = std::make_exception_ptr(ImageExportError::makeEncodingFailed(ImageFormat::png));
    bool done = false;
    // The lambda captures nothing and receives all it needs as parameters. A coroutine keeps its
    // parameters in its own frame, but captures would live in the lambda object, which is gone at
    // the end of this statement. `done` is still a reference, so it has to outlive the coroutine.
    [](CaptureOutput* c, CaptureOutput::Products o, bool& done) -> QCoro::Task<> {
        co_await c->reportStepErrors(o);
        done = true;
    }(flow.output.get(), products, done);
    for (int i = 1; i <= 3; ++i) {
        // The i-th alert may come only after i - 1 dismissals. `done` must stay false up to the
        // last one, because the report returns after the user has closed all three.
        ASSERT_TRUE(waitUntil([&] { return flow.alerts.shown.size() == i; }));
        EXPECT_FALSE(done);
        flow.alerts.dismiss();
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(flow.alerts.shown.size(), 3);
    EXPECT_EQ(flow.alerts.shown[0].first, QStringLiteral("Couldn't copy the capture"));
    EXPECT_EQ(flow.alerts.shown[1].first, QStringLiteral("Couldn't save the capture"));
    EXPECT_EQ(flow.alerts.shown[1].second, QStringLiteral("“x” in “/” couldn't be read: Permission denied."));
    EXPECT_EQ(flow.alerts.shown[2].first, QStringLiteral("Couldn't save the editable document"));
    EXPECT_EQ(flow.alerts.shown[2].second,
        QStringLiteral("The file “Shot.png” couldn’t be opened because it isn’t in the correct format."));
}

// An undecided permission is requested once for each start, a denied one not at all. In both cases
// the settings open once per start, and neither an overlay nor a display capture follows.
TEST(CaptureCoordinator, AMissingPermissionIsAskedForWithoutAlertOrOverlay)
{
    struct Case {
        PermissionStatus status;
        int requests;
    };
    for (const Case& c : { Case { PermissionStatus::notGranted, 1 }, Case { PermissionStatus::denied, 0 } }) {
        Flow flow;
        flow.permissionProvider->setStatus(Permission::screenRecording, c.status);
        // The answer leaves the permission missing, so the second start meets the same state and
        // asks again. Two starts with one request each give the expected count of 1 * 2 = 2.
        flow.permissionProvider->setRequestAnswer(Permission::screenRecording, PermissionStatus::notGranted);
        flow.coordinator->startAreaCapture();
        ASSERT_TRUE(flow.finish());
        flow.coordinator->startFullScreenCapture();
        ASSERT_TRUE(flow.finish());
        EXPECT_EQ(flow.permissionProvider->requests().size(), c.requests * 2);
        EXPECT_EQ(flow.settingsOpened.size(), 2);
        EXPECT_TRUE(flow.alerts.shown.isEmpty());
        EXPECT_TRUE(flow.overlays.records.isEmpty());
        EXPECT_EQ(flow.capturer.displayCalls, 0);
    }
}

// Leaves the preferences at their defaults apart from the save folder. One encoding has to serve
// three receivers, so the bytes on the clipboard, in the file and in the document are compared
// with each other.
TEST(CaptureCoordinator, APNGCaptureIsEncodedOnceForClipboardFileAndDocument)
{
    Flow flow;
    flow.coordinator->startFullScreenCapture();
    ASSERT_TRUE(flow.finish());
    EXPECT_EQ(flow.encodes.load(), 1);
    const auto onClipboard = flow.pasteboard.readData(QStringLiteral("public.png"));
    ASSERT_TRUE(onClipboard.has_value());
    EXPECT_EQ(flow.pasteboard.readData(QStringLiteral("org.nspasteboard.source")), QByteArray("com.zelvix.vantorelle"));
    ASSERT_EQ(flow.preview.cards.size(), 1);
    const auto& card = flow.preview.cards[0].first;
    ASSERT_TRUE(card.fileURL.has_value());
    // Equal bytes show that the file holds the very data that was copied, not a second encoding.
    EXPECT_EQ(Files::readAll(card.fileURL->toLocalFile()), onClipboard);
    EXPECT_TRUE(QFileInfo(card.fileURL->toLocalFile())
                    .fileName()
                    .contains(QRegularExpression(
                        QStringLiteral("^Vantorelle \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.png$"))));
    // A saved card already has a lasting file, so no temporary one is made beside it.
    EXPECT_FALSE(card.temporaryFileURL.has_value());
    EXPECT_EQ(card.sourceFrame, QRectF(0, 0, 200, 100));
    EXPECT_EQ(flow.preview.cards[0].second, std::optional<Async::Duration>(10s));
    ASSERT_EQ(flow.documents.originals.size(), 1);
    // The document is given the saved file as its original, and what it wrote must equal the
    // clipboard bytes.
    EXPECT_EQ(flow.documents.originals[0].kind, DocumentPackage::Original::Kind::pngFile);
    EXPECT_EQ(flow.documents.written[0], *onClipboard);
}

// With copying on, the JPEG for the file and the PNG for the clipboard make two encodings, and the
// document reuses the PNG bytes. With copying off only the JPEG is encoded, and the document
// receives the image itself, because no PNG data exists.
TEST(CaptureCoordinator, AJPEGCaptureGivesTheDocumentThePNGBytesOrTheImage)
{
    struct Case {
        bool copy;
        int encodes;
        DocumentPackage::Original::Kind kind;
    };
    for (const Case& c : { Case { true, 2, DocumentPackage::Original::Kind::pngData },
             Case { false, 1, DocumentPackage::Original::Kind::image } }) {
        Flow flow;
        flow.preferences.modify([&](CapturePreferences& p) { p.format = ImageFormat(ImageFormat::jpeg); });
        flow.preferences.modify([&](CapturePreferences& p) { p.copyToClipboard = c.copy; });
        flow.coordinator->startFullScreenCapture();
        ASSERT_TRUE(flow.finish());
        EXPECT_EQ(flow.encodes.load(), c.encodes);
        ASSERT_EQ(flow.documents.originals.size(), 1);
        EXPECT_EQ(flow.documents.originals[0].kind, c.kind);
        if (c.copy) {
            EXPECT_EQ(flow.documents.originals[0].pngData, flow.pasteboard.readData(QStringLiteral("public.png")));
        }
        EXPECT_TRUE(flow.preview.cards[0].first.fileURL->toLocalFile().endsWith(QStringLiteral(".jpg")));
    }
}

// With saving off, the card needs a file of its own for as long as it is open. It gets one in a
// folder of its own, and that folder is removed only after a delay counted from the closing of the
// card.
TEST(CaptureCoordinator, AnUnsavedCardIsBackedByAPrivateTemporaryFileRemoved300SecondsAfterItCloses)
{
    Flow flow;
    flow.preferences.modify([&](CapturePreferences& p) { p.saveAutomatically = false; });
    flow.coordinator->startFullScreenCapture();
    ASSERT_TRUE(flow.finish());
    // The temporary file reuses the PNG made for the clipboard, so there is no second encoding.
    EXPECT_EQ(flow.encodes.load(), 1);
    ASSERT_EQ(flow.preview.cards.size(), 1);
    const PreviewContent card = flow.preview.cards[0].first;
    EXPECT_FALSE(card.fileURL.has_value());
    ASSERT_TRUE(card.temporaryFileURL.has_value());

    const QFileInfo file(card.temporaryFileURL->toLocalFile());
    const QString folder = file.absolutePath();
    // The layout is the previews directory, then one folder named by a UUID, then the image under
    // its normal name.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), flow.previewsDirectory);
    EXPECT_FALSE(QUuid::fromString(QFileInfo(folder).fileName()).isNull());
    // A UUID has 32 hex digits and 4 hyphens, 36 characters in all. fromString() also accepts the
    // form in braces, which has 38, so the length check rules that out.
    EXPECT_EQ(QFileInfo(folder).fileName().size(), 36);
    EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("Vantorelle ")));
    EXPECT_EQ(Files::readAll(file.absoluteFilePath()), flow.pasteboard.readData(QStringLiteral("public.png")));
    for (const QString& path : { flow.previewsDirectory, folder }) {
        struct stat info { };
        // Both levels must be open to the owner alone. The mask 0777 drops the file type bits from
        // st_mode before the comparison.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }

    // A temporary file anywhere else is never removed by closing its card.
    const QString outsideFolder = TestEnvironment::root() + QStringLiteral("/elsewhere/inner");
    Files::makeDirectories(outsideFolder);
    Files::createExclusive(outsideFolder + QStringLiteral("/x.png"), "x");
    // Two variants of the real card: one whose temporary file lies outside the previews directory,
    // and one that names the same file as a saved capture. Closing either must leave that file
    // alone.
    PreviewContent outside = card;
    outside.temporaryFileURL = QUrl::fromLocalFile(outsideFolder + QStringLiteral("/x.png"));
    PreviewContent saved = card;
    saved.temporaryFileURL.reset();
    saved.fileURL = QUrl::fromLocalFile(outsideFolder + QStringLiteral("/x.png"));

    const auto actions = flow.output->previewActions();
    // The two cards that must not be cleaned up are closed before the real one. If a removal had
    // been set up for them with the same delay, it would be due by the time the final checks run.
    actions.closed(outside);
    actions.closed(saved);
    actions.closed(card);
    // One second short of the delay the folder must still be there, and 299 + 1 = 300 seconds then
    // makes the removal due. Running events in between gives an early removal the chance to show.
    flow.clock.advance(299s);
    TestEnvironment::processEvents(50);
    EXPECT_TRUE(QFileInfo::exists(folder));
    flow.clock.advance(1s);
    // The whole UUID folder goes, not just the image in it, while the shared previews directory
    // stays for other cards.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }));
    EXPECT_TRUE(QFileInfo::exists(flow.previewsDirectory));
    EXPECT_TRUE(QFileInfo::exists(outsideFolder + QStringLiteral("/x.png")));
}

// The link points to a real directory, so a check that follows links would take it for a valid
// folder. makeFolder() has to throw, and the target must stay empty.
TEST(CaptureCoordinator, APreviewsFolderOwnedByAnotherKindOfEntryIsRefused)
{
    const QString directory = TestEnvironment::root() + QStringLiteral("/linked/Previews");
    Files::makeDirectories(TestEnvironment::root() + QStringLiteral("/linked"));
    Files::makeDirectories(TestEnvironment::root() + QStringLiteral("/target"), 0755);
    ASSERT_EQ(::symlink(QFile::encodeName(TestEnvironment::root() + QStringLiteral("/target")).constData(),
                  QFile::encodeName(directory).constData()),
        0);
    PreviewsFolder folder(directory);
    EXPECT_THROW(folder.makeFolder(), Files::FileError);
    EXPECT_TRUE(QDir(TestEnvironment::root() + QStringLiteral("/target")).isEmpty());
}

// The editor takes the place of the card here, so nothing needs a file behind it. Not even the
// previews directory may be created.
TEST(CaptureCoordinator, SavingOffWithTheEditorOnOpensTheEditorWithoutAnyFile)
{
    Flow flow;
    flow.preferences.modify([&](CapturePreferences& p) { p.saveAutomatically = false; });
    flow.preferences.modify([&](CapturePreferences& p) { p.openEditorAfterCapture = true; });
    flow.coordinator->startFullScreenCapture();
    ASSERT_TRUE(flow.finish());
    EXPECT_TRUE(flow.preview.cards.isEmpty());
    ASSERT_EQ(flow.editors.opened().size(), 1);
    EXPECT_FALSE(flow.editors.opened()[0].fileURL.has_value());
    EXPECT_FALSE(QFileInfo::exists(flow.previewsDirectory));
}

TEST(CaptureCoordinator, AnAreaIsCroppedFromTheFrozenDisplayAndTheCardKeepsWhereItWas)
{
    Flow flow;
    flow.overlays.choice = SelectionOverlay::Choice::ofArea({ 7, QRectF(10, 20, 50, 30), QRectF(10, 20, 50, 30) });
    flow.coordinator->startAreaCapture();
    ASSERT_TRUE(flow.finish());
    ASSERT_EQ(flow.preview.cards.size(), 1);
    const auto& card = flow.preview.cards[0].first;
    // Cropping the original image with the same rectangle gives the expected pixels, since display
    // and image share one scale. The marked diagonal makes a shifted crop fail.
    EXPECT_EQ(card.image, flow.capturer.display.image.copy(10, 20, 50, 30));
    EXPECT_EQ(card.sourceFrame, QRectF(10, 20, 50, 30));
    EXPECT_EQ(card.displayID, std::optional<quint32>(7));
    // The overlay was shown on the one display that exists, and it was activated.
    EXPECT_EQ(flow.overlays.records[0]->shown, QList<quint32> { 7 });
    EXPECT_TRUE(flow.overlays.records[0]->activated);
}

// Each row gives a start method, the shadow preference and the shadow flag that must reach the
// capturer. Text capture asks for no shadow even when the preference is on, while window and pin
// captures pass the preference through.
TEST(CaptureCoordinator, WindowShadowFollowsThePreferenceExceptForText)
{
    struct Case {
        void (CaptureCoordinator::*start)();
        bool shadowPreference;
        bool expected;
    };
    const OnScreenWindow picked { 42, QRectF(20, 10, 100, 50), 0, 99, 1 };
    for (const Case& c : { Case { &CaptureCoordinator::startWindowCapture, true, true },
             Case { &CaptureCoordinator::startWindowCapture, false, false },
             Case { &CaptureCoordinator::startTextCapture, true, false },
             Case { &CaptureCoordinator::startPinCapture, true, true } }) {
        Flow flow;
        flow.preferences.modify([&](CapturePreferences& p) { p.includeWindowShadow = c.shadowPreference; });
        flow.overlays.choice = SelectionOverlay::Choice::ofWindow(picked);
        // The image has the size of the picked window's frame, 100 by 50, and carries the same
        // window number.
        flow.capturer.window = WindowCapture { 42, picked.frame, 1, testImage(100, 50) };
        ((*flow.coordinator).*c.start)();
        ASSERT_TRUE(flow.finish());
        ASSERT_EQ(flow.capturer.windowCalls.size(), 1);
        EXPECT_EQ(flow.capturer.windowCalls[0], std::make_pair(quint32(42), c.expected));
    }
}

// The vertical axis is flipped for the pin: the area spans 20 to 50 from the top of a display 100
// high, so its frame starts at 100 - 50 = 50. Horizontal position and size stay the same. A pin
// shows no card and leaves the clipboard alone.
TEST(CaptureCoordinator, APinnedAreaIsPlacedOverItsPlaceInScreenSpace)
{
    Flow flow;
    flow.overlays.choice = SelectionOverlay::Choice::ofArea({ 7, QRectF(10, 20, 50, 30), QRectF(10, 20, 50, 30) });
    flow.coordinator->startPinCapture();
    ASSERT_TRUE(flow.finish());
    ASSERT_EQ(flow.pins.requests().size(), 1);
    EXPECT_EQ(flow.pins.requests()[0].frame, std::optional<QRectF>(QRectF(10, 50, 50, 30)));
    EXPECT_FALSE(flow.pins.requests()[0].content.transparent);
    EXPECT_TRUE(flow.preview.cards.isEmpty());
    EXPECT_FALSE(flow.pasteboard.readData(QStringLiteral("public.png")).has_value());
}

// The title of the alert is the same for each error, and the text comes from the error itself. For
// a system error it is put together from the domain and the code, here 1.
TEST(CaptureCoordinator, ACaptureErrorShowsOneAlertWithItsText)
{
    struct Case {
        CaptureError error;
        QString text;
    };
    for (const Case& c : { Case { CaptureError::noDisplays(), QStringLiteral("No display is available to capture.") },
             Case { CaptureError::system(Screen::ScreenError::xcbConnectionDomain, 1),
                 QStringLiteral("macOS reported an error (The connection to the X server was lost 1).") } }) {
        Flow flow;
        flow.capturer.displayError = c.error;
        flow.coordinator->startFullScreenCapture();
        ASSERT_TRUE(flow.finish());
        ASSERT_EQ(flow.alerts.shown.size(), 1);
        EXPECT_EQ(flow.alerts.shown[0].first, QStringLiteral("Couldn't capture the screen"));
        EXPECT_EQ(flow.alerts.shown[0].second, c.text);
    }
    Flow flow;
    // This time the snapshot fails in an area capture, which has an overlay. That overlay has to
    // be cancelled as well, or it would stay on screen behind the alert.
    flow.capturer.snapshotError = CaptureError::windowUnavailable();
    flow.coordinator->startAreaCapture();
    ASSERT_TRUE(flow.finish());
    EXPECT_TRUE(flow.overlays.records[0]->cancelled);
    ASSERT_EQ(flow.alerts.shown.size(), 1);
    EXPECT_EQ(flow.alerts.shown[0].second, QStringLiteral("The window closed before it could be captured."));
}

// The actions are taken from the output once and go on being used after it is destroyed, as a card
// still on screen would do.
TEST(CaptureCoordinator, CardActionsCopyFilesRevealAndGoAwayWithTheRouteOfCaptures)
{
    Flow flow;
    const auto actions = flow.output->previewActions();
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.mp4"));
    PreviewContent video;
    video.video = PreviewVideo {};
    video.fileURL = file;
    EXPECT_TRUE(Async::waitFor(actions.copy(video)));
    // The file URL is percent-encoded, so the space becomes %20, while the plain string is just
    // the readable file name.
    EXPECT_EQ(flow.pasteboard.readData(QStringLiteral("public.file-url")), QByteArray("file:///tmp/a%20b.mp4"));
    EXPECT_EQ(flow.pasteboard.readString(), QStringLiteral("a b.mp4"));
    actions.showInFinder(file);
    EXPECT_EQ(flow.workspace.revealed, QList<QUrl> { file });

    // From here on the actions have no output to work with. Copying must answer false and saving
    // must give no value, without touching the destroyed object.
    flow.coordinator.reset();
    flow.output.reset();
    PreviewContent image;
    image.image = testImage(4, 4);
    EXPECT_FALSE(Async::waitFor(actions.copy(image)));
    EXPECT_FALSE(Async::waitFor(actions.save(image)).has_value());
}

// Edits are handed on within the call itself, so no waiting is needed between an action and its
// check.
TEST(CaptureCoordinator, TheCardsEditBringsTheAppToTheFrontFirstThenOpensTheEditorOrTheTrimWindow)
{
    Flow flow;
    const auto actions = flow.output->previewActions();
    PreviewContent image;
    image.image = testImage(8, 6);
    image.displayID = 7;
    PreviewContent video;
    video.video = PreviewVideo {};
    video.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"));
    video.displayID = 3;
    PreviewContent videoWithoutFile;
    videoWithoutFile.video = PreviewVideo {};

    actions.edit(image);
    actions.edit(video);
    // A video without a file brings the app forward but opens nothing. Activations therefore reach
    // three, while one edit and one trim have arrived: 0 before the image, 1 after it, 2 after the
    // video.
    actions.edit(videoWithoutFile);
    // Each action brought the app forward before it handed the card on: no edit had arrived at the first one.
    EXPECT_EQ(flow.activations, (QList<int> { 0, 1, 2 }));
    ASSERT_EQ(flow.editors.edited().size(), 1);
    EXPECT_EQ(flow.editors.edited()[0].image, image.image);
    ASSERT_EQ(flow.trims.opened.size(), 1);
    EXPECT_EQ(flow.trims.opened[0], std::make_pair(*video.fileURL, std::optional<quint32>(3)));

    // Even with the route of captures gone, the app still comes forward.
    flow.coordinator.reset();
    flow.output.reset();
    actions.edit(image);
    // The fourth activation still happens, but the edit itself is dropped, so the editor count
    // stays at one.
    EXPECT_EQ(flow.activations.size(), 4);
    EXPECT_EQ(flow.editors.edited().size(), 1);
}

/*
 * Runs the editor canvas in a real X11 window, with pointer and keys sent through the X server and
 * results read from screen grabs or from an outside accessibility client. Input and painting
 * arrive asynchronously, so steps wait for a condition instead of assuming it. The window fixture
 * must report ready before any document point is turned into a screen point. The screen reader
 * tests skip themselves in a normal run; the last test starts them in a process with the
 * environment they need.
 */
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/TextLayout.h"
#include "support/TestEnvironment.h"
#include "support/X11Desktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using TestEnvironment::waitUntil;

namespace {

// These are X11 keysyms, not Qt key codes, because the keys are sent through the X server.
constexpr uint32_t escapeKey = 0xff1b;
constexpr uint32_t shiftKey = 0xffe1;

/// A red rectangle, 120 × 60 at (100, 80).
Annotation redBox()
{
    return { QUuid::createUuid(), AnnotationShape::rectangle(QRectF(100, 80, 120, 60)),
        AnnotationStyle { AnnotationColor { 1, 0, 0, 1 }, 6 } };
}

/// The editor canvas over a plain grey capture in a window of its own, at 100 %.
struct CanvasWindow {
    QImage capture { 400, 300, QImage::Format_RGB32 };
    // Declared before the view, which is constructed with its address, so the model is built first
    // and destroyed last.
    EditorModel model;
    EditorCanvasView view;
    // Stays at (0, 0) until ready() has found where the window rests; screen() gives wrong points
    // before that.
    QPoint origin;

    explicit CanvasWindow(const QList<Annotation>& annotations = {})
        : model(AnnotationDocument(QSizeF(400, 300), 1, std::nullopt, annotations), EditorDefaults(), false)
        , view(&model, grey())
    {
        auto strings = std::make_shared<EditorStrings>();
        strings->tools = { { EditorTool::rectangle, "Rectangle" }, { EditorTool::text, "Text" } };
        strings->canvas.annotations = "Annotations";
        strings->canvas.size = [](qint64 w, qint64 h) { return QString::number(w) + " × " + QString::number(h) + " px"; };
        strings->canvas.deleteAction = "Delete";
        view.annotationView()->strings = strings;
        // The strings are set after the view was constructed, so the accessible names have to be
        // built again from them.
        view.annotationView()->updateAccessibility();
        // A frame would take space from the viewport, which should show the 400 × 300 capture
        // whole.
        view.setFrameShape(QFrame::NoFrame);
        view.setFixedSize(400, 300);
        view.move(100, 100);
        view.show();
        view.activateWindow();
    }
    static QImage grey()
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor(200, 200, 200));
        return image;
    }
    QPoint screen(QPointF p) const { return origin + view.mapFromScene(p); }
    // Waits for exposure, then for a settled position, then for focus, since keys go to whichever
    // window has it. If no position is found it returns false without waiting for focus.
    bool ready(X11Desktop::Desktop& input)
    {
        if (!QTest::qWaitForWindowExposed(&view) || !input.c.isOpen())
            return false;
        const auto at = input.restingPosition(*view.viewport());
        origin = at.value_or(QPoint());
        return at && waitUntil([&] { return QGuiApplication::focusWindow() == view.windowHandle(); });
    }
};

/// The two images alike outside the columns in `skip` (the caret's, which blinks).
bool sameOutside(const QImage& a, const QImage& b, int skipFrom, int skipTo)
{
    // A failed grab is a null image and never counts as alike, so the waits go on until there is a
    // real picture. Both ends of the skipped range are left out.
    if (a.size() != b.size() || a.isNull())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (x >= skipFrom && x <= skipTo)
                continue;
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
}

} // namespace

TEST(CanvasSession, TypedTextShowsTheSamePixelsWhileEditedAndAfter)
{
    CanvasWindow window;
    X11Desktop::Desktop input;
    ASSERT_TRUE(window.ready(input));
    window.model.setTool(EditorTool::text);
    input.moveTo(window.screen({ 60, 100 }));
    input.press();
    input.release();
    ASSERT_TRUE(waitUntil([&] { return window.view.annotationView()->textView != nullptr; }));
    input.keyDown(shiftKey);
    input.tap('c');
    input.keyUp(shiftKey);
    // The keysym of a basic Latin letter equals its character code, so the letters can be sent as
    // they are.
    for (const char letter : { 'i', 'a', 'o' })
        input.tap(uint32_t(letter));
    ASSERT_TRUE(waitUntil([&] {
        const auto& annotations = window.model.document().annotations;
        return annotations.size() == 1 && annotations.first().shape.text()->string == "Ciao";
    }));
    const TextContent typed = *window.model.document().annotations.first().shape.text();
    const TextLayout layout = TextLayout::make(typed.string, typed.fontSize);
    // Inside the text's box: after Escape the text stays selected, and its outline lies just outside.
    const QRect area(window.screen(typed.origin) + QPoint(1, 1), QSize(int(layout.width) + 2, int(layout.height) - 2));
    // The caret's column within the grabbed area, which starts one pixel into the text. A layout
    // 40.6 wide gives 40 - 1 = 39, so columns 38 to 41 are skipped.
    const int caret = window.screen(typed.origin).x() + int(std::floor(layout.width)) - area.x();

    // Let the letters reach the screen, then take what another program sees.
    QImage edited;
    // Two grabs 100 ms apart must agree outside the caret, so the picture kept for comparison is
    // not one taken halfway through painting.
    ASSERT_TRUE(waitUntil([&] {
        const QImage first = input.grab(area);
        TestEnvironment::processEvents(100);
        edited = input.grab(area);
        return !edited.isNull() && sameOutside(first, edited, caret - 1, caret + 2);
    }));
    // Without this count, two empty grey areas would pass the comparison after Escape.
    int ink = 0;
    for (int y = 0; y < edited.height(); ++y)
        for (int x = 0; x < edited.width(); ++x)
            ink += edited.pixel(x, y) != qRgb(200, 200, 200) ? 1 : 0;
    EXPECT_GT(ink, 50) << "the letters are on the screen";
    input.tap(escapeKey);
    ASSERT_TRUE(waitUntil([&] { return window.view.annotationView()->textView == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return sameOutside(input.grab(area), edited, caret - 1, caret + 2); }));
    EXPECT_EQ(window.model.undoManager().undoCount(), 1);
}

// Runs in a child process of its own (see ScreenReaderDeletesARectangleAndReadsTypedText): Qt's accessibility bridge
// must be on from the start of the process, which only the environment of a new process can ask for.
TEST(CanvasScreenReaderChild, DeletesARectangleThroughAtSpi)
{
    if (qEnvironmentVariableIsEmpty("VANTORELLE_SCREEN_READER_CHILD"))
        GTEST_SKIP() << "runs as the child of CanvasSession.ScreenReaderDeletesARectangleAndReadsTypedText";
    CanvasWindow window({ redBox() });
    X11Desktop::Desktop input;
    ASSERT_TRUE(window.ready(input));
    // Three pixels square around the middle of the rectangle's left edge, so the pixel at (1, 1)
    // lies on the red outline.
    const QRect edge(window.screen({ 100, 110 }) - QPoint(1, 1), QSize(3, 3));
    const auto redOnScreen = [&] {
        const QImage grab = input.grab(edge);
        return !grab.isNull() && qRed(grab.pixel(1, 1)) > 180 && qGreen(grab.pixel(1, 1)) < 90;
    };
    ASSERT_TRUE(waitUntil(redOnScreen));

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start("/usr/bin/python3",
        { QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/ZevizuZur/EditorSession/delete_rectangle.py"),
            QString::number(QCoreApplication::applicationPid()) });
    // Polling keeps this process's event loop running. The script asks this very process for its
    // accessible objects, and a blocking wait would leave those requests unanswered.
    ASSERT_TRUE(waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 60000));
    const QString said = QString::fromUtf8(reader.readAll());
    EXPECT_EQ(reader.exitCode(), 0) << said.toStdString();
    // The size text comes from the function set in CanvasWindow, applied to the 120 × 60 box.
    EXPECT_TRUE(said.contains("value=120 × 60 px")) << said.toStdString();
    EXPECT_TRUE(waitUntil([&] { return window.model.document().annotations.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return !redOnScreen(); }));
    // Deleting through the accessibility action must be an ordinary undo step, so one undo brings
    // the box back in the document and on the screen.
    window.model.undo();
    EXPECT_EQ(window.model.document().annotations.size(), 1);
    EXPECT_TRUE(waitUntil(redOnScreen));
}

// A child as above: text typed in place is what a screen reader reaches last on the canvas, while it is typed.
TEST(CanvasScreenReaderChild, ReachesTheTypedTextAsTheCanvasLastChild)
{
    if (qEnvironmentVariableIsEmpty("VANTORELLE_SCREEN_READER_CHILD"))
        GTEST_SKIP() << "runs as the child of CanvasSession.ScreenReaderDeletesARectangleAndReadsTypedText";
    CanvasWindow window({ redBox() });
    X11Desktop::Desktop input;
    ASSERT_TRUE(window.ready(input));
    window.model.setTool(EditorTool::text);
    input.moveTo(window.screen({ 60, 200 }));
    input.press();
    input.release();
    ASSERT_TRUE(waitUntil([&] { return window.view.annotationView()->textView != nullptr; }));
    for (const char letter : { 'c', 'i', 'a', 'o' })
        input.tap(uint32_t(letter));
    // The reader is asked only once all four letters have arrived, and before Escape, which
    // removes the text view.
    ASSERT_TRUE(waitUntil([&] { return window.view.annotationView()->textView->text() == "ciao"; }));
    QString said;
    EXPECT_TRUE(TestEnvironment::runAccessible(QCoreApplication::applicationPid(), { "last-child", "canvas" }, &said))
        << said.toStdString();
    EXPECT_EQ(said.trimmed(), "text\tText\tciao");
    input.tap(escapeKey);
    ASSERT_TRUE(waitUntil([&] { return window.view.annotationView()->textView == nullptr; }));
}

TEST(CanvasSession, ScreenReaderDeletesARectangleAndReadsTypedText)
{
    // Without the accessibility bus or Python the children could not work, so the test is skipped
    // rather than failed.
    if (!QFile::exists("/usr/libexec/at-spi-bus-launcher") || !QFile::exists("/usr/bin/python3"))
        GTEST_SKIP() << "needs at-spi2-core and python3-pyatspi (scripts/install-deps.sh)";
    QString output;
    // The filter matches both CanvasScreenReaderChild tests, which is the 2 passed here; their
    // output becomes the failure message.
    EXPECT_TRUE(TestEnvironment::runScreenReaderChild("CanvasScreenReaderChild.*", 2, &output)) << output.toStdString();
}

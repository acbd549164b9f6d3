/*
 * Runs a real editor window on an X server and drives it from a second X connection, so that
 * input, pixels, title and close requests pass through the server as they would for a user.
 * Session owns the window's controller and that connection; its helpers turn document points into
 * screen points and send keys, drags and close requests. ready() must succeed before any of them
 * is used, as it waits for focus and records where the canvas lies. Effects arrive later than the
 * call that causes them, so the tests wait for the model, the title or the picture to change
 * before they go on.
 */
#include "EditorWindow/EditorWindowFakes.h"

#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorWindow/EditorToolsBar.h"
#include "ZevizuZur/EditorWindow/EditorWindow.h"
#include "ZevizuZur/EditorWindow/EditorWindowController.h"

#include "Platform/Input/LatinKeys.h"
#include "Platform/X11/X11Atoms.h"
#include "support/TestEnvironment.h"
#include "support/X11Desktop.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using EditorWindowFakes::App;
using TestEnvironment::waitUntil;

namespace {

// X keysyms, not Qt key codes, because keys are pressed through the X connection.
constexpr uint32_t controlKey = 0xffe3;
constexpr uint32_t shiftKey = 0xffe1;

/// One editor window opened as the app opens it, with a second client that watches and drives it.
struct Session {
    // Declared before the controller and so destroyed after it: the controller is given this
    // object's actions and a pointer to its clock.
    App app;
    std::unique_ptr<EditorWindowController> controller;
    X11Desktop::Desktop input;
    // Screen position of the canvas viewport's top-left corner, set by settle(). Every conversion
    // to screen points rests on it, so it is out of date once the window moves.
    QPoint viewportOrigin;

    explicit Session(EditorInput editorInput)
    {
        controller = std::make_unique<EditorWindowController>(
            std::move(editorInput), EditorWindowFakes::strings(), app.actions(), nullptr, &app.clock);
        controller->showWindow();
    }

    static EditorInput greyCapture()
    {
        EditorInput input;
        // One flat colour all over, so a pixel that changes inside the image can only come from
        // something drawn on it.
        input.image = QImage(400, 300, QImage::Format_RGB32);
        input.image.fill(QColor(200, 200, 200));
        return input;
    }

    EditorModel& model() { return *controller->model(); }
    EditorWindow& window() { return *controller->window(); }
    xcb_window_t windowID() { return xcb_window_t(window().winId()); }

    bool ready()
    {
        // The order matters: the window must be shown before it can take the focus, keys reach
        // only the focused window, and the position is measured last. The first step that fails
        // ends the chain with false.
        return QTest::qWaitForWindowExposed(&window())
            && waitUntil([&] { return QGuiApplication::focusWindow() == window().windowHandle(); }) && settle();
    }

    /// Where the X server has the canvas, once the window manager has stopped moving it.
    bool settle()
    {
        const auto at = input.restingPosition(*controller->canvas()->viewport());
        // On failure the origin falls back to (0, 0), which is no usable position; the false
        // result is what tells the caller.
        viewportOrigin = at.value_or(QPoint());
        return at.has_value();
    }

    /// The screen point over a document point.
    QPoint screen(QPointF document)
    {
        EditorCanvasView* canvas = controller->canvas();
        // Two mappings are chained: document to scene through the annotation view, then scene to
        // viewport through the canvas, which covers zoom and scrolling. The viewport point is then
        // moved by the origin to become a screen point.
        const QPointF scene = canvas->annotationView()->mapToScene(document);
        return viewportOrigin + canvas->mapFromScene(scene);
    }

    QRect canvasArea() { return QRect(viewportOrigin, controller->canvas()->viewport()->size()); }

    QString title()
    {
        // Asks the server for the property instead of Qt for its title, so the answer is what a
        // window manager would read. The length limit of 1024 counts units of four bytes.
        const auto reply = X11::reply(input.c,
            xcb_get_property(input.c, 0, windowID(), X11Atoms::intern(input.c, "_NET_WM_NAME"),
                X11Atoms::intern(input.c, "UTF8_STRING"), 0, 1024),
            xcb_get_property_reply);
        if (!reply)
            return {};
        // The length is passed along because property data need not end with a zero byte.
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }

    // Modifiers go down in the order given and come up in reverse after the key is tapped. If one
    // stayed down, the plain tool letters tapped later would turn into shortcuts.
    void chord(std::initializer_list<uint32_t> held, uint32_t key)
    {
        for (uint32_t modifier : held)
            input.keyDown(modifier);
        input.tap(key);
        for (auto it = std::rbegin(held); it != std::rend(held); ++it)
            input.keyUp(*it);
    }

    /// A close request as the window manager's close button sends it, from another client.
    void requestClose()
    {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = windowID();
        message.type = X11Atoms::intern(input.c, "WM_PROTOCOLS");
        // The window protocol carries its request as an atom in the first data word, and format 32
        // says that the data is read as 32-bit words.
        message.data.data32[0] = X11Atoms::intern(input.c, "WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, which is the editor under test.
        xcb_send_event(input.c, 0, windowID(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        // Requests are buffered on this side; without the flush the close request might not leave
        // before the test starts to wait for its result.
        xcb_flush(input.c);
    }

    // Null stands for a prompt not there yet as well as for a missing button, so the tests can
    // wait on it until the prompt is up. The text must match exactly.
    QAbstractButton* promptButton(const QString& title)
    {
        QMessageBox* box = controller->savePrompt();
        if (!box || !box->isVisible())
            return nullptr;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title)
                return button;
        return nullptr;
    }
};

} // namespace

TEST(EditorWindowSession, DrawsUndoesSwitchesToolsAndAsksBeforeClosing)
{
    Session session(Session::greyCapture());
    ASSERT_TRUE(session.input.c.isOpen());
    ASSERT_TRUE(session.ready());
    EXPECT_TRUE(waitUntil([&] { return session.title() == QStringLiteral("Capture"); })) << session.title().toStdString();
    EXPECT_EQ(session.model().tool(), EditorTool::arrow);

    // The untouched canvas, kept as the reference for the arrow appearing and for undo bringing
    // back exactly the same pixels.
    const QImage before = session.input.grab(session.canvasArea());
    ASSERT_FALSE(before.isNull());

    // A drag with the arrow tool draws an arrow at the drag's ends.
    session.input.drag(session.screen({ 60, 60 }), session.screen({ 300, 200 }), 6);
    ASSERT_TRUE(waitUntil([&] { return session.model().document().annotations.size() == 1; }));
    // Kept as a copy, since redo must bring back an equal annotation and a cancelled close must
    // leave it alone.
    const Annotation arrow = session.model().document().annotations.first();
    EXPECT_EQ(arrow.shape.kind(), AnnotationShape::Kind::arrow);
    EXPECT_EQ(arrow.shape.segment()->from, QPointF(60, 60));
    EXPECT_EQ(arrow.shape.segment()->to, QPointF(300, 200));
    // (180, 130) lies halfway between (60, 60) and (300, 200), so the shaft crosses it. The canvas
    // corner is subtracted because the grabbed picture starts there and not at the screen's
    // corner.
    const QPoint middle = session.screen({ 180, 130 }) - session.canvasArea().topLeft();
    EXPECT_TRUE(waitUntil([&] { return session.input.grab(session.canvasArea()).pixel(middle) != before.pixel(middle); }));
    // The asterisk marks unsaved changes, which are also the reason why the close request below
    // brings up the prompt.
    EXPECT_TRUE(waitUntil([&] { return session.title() == QStringLiteral("Capture*"); })) << session.title().toStdString();

    // Ctrl+Z brings the first picture back; Ctrl+Shift+Z the arrow.
    session.chord({ controlKey }, 'z');
    ASSERT_TRUE(waitUntil([&] { return session.model().document().annotations.isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return session.input.grab(session.canvasArea()) == before; }));
    session.chord({ controlKey, shiftKey }, 'z');
    ASSERT_TRUE(waitUntil([&] { return session.model().document().annotations == QList<Annotation> { arrow }; }));
    EXPECT_TRUE(waitUntil([&] { return session.input.grab(session.canvasArea()).pixel(middle) != before.pixel(middle); }));

    // Tool letters, and the tools bar follows.
    EditorToolsBar& bar = *session.controller->toolsBar();
    session.input.tap('r');
    ASSERT_TRUE(waitUntil([&] { return session.model().tool() == EditorTool::rectangle; }));
    // Rectangle and ellipse share one menu button instead of having toggles checked here, so the
    // button's active property is read, and its text once the ellipse is chosen.
    EXPECT_TRUE(bar.shapesMenu()->property("active").toBool());
    EXPECT_FALSE(bar.toolToggle(EditorTool::arrow)->isChecked());
    session.input.tap('o');
    ASSERT_TRUE(waitUntil([&] { return session.model().tool() == EditorTool::ellipse; }));
    EXPECT_EQ(bar.shapesMenu()->text(), QStringLiteral("Ellipse"));
    session.input.tap('t');
    ASSERT_TRUE(waitUntil([&] { return session.model().tool() == EditorTool::text; }));
    EXPECT_TRUE(bar.toolToggle(EditorTool::text)->isChecked());
    EXPECT_TRUE(bar.textMenu()->isVisible());

    // A close request from another client asks first: Cancel keeps the window and the arrow.
    session.requestClose();
    ASSERT_TRUE(waitUntil([&] { return session.promptButton(QStringLiteral("Cancel")) != nullptr; }));
    session.promptButton(QStringLiteral("Cancel"))->click();
    // The old prompt has to be gone before the next close request, or the wait after it could find
    // the buttons of this one.
    ASSERT_TRUE(waitUntil([&] { return session.controller->savePrompt() == nullptr; }));
    EXPECT_TRUE(session.window().isVisible());
    EXPECT_EQ(session.model().document().annotations, QList<Annotation> { arrow });

    // Don't Save closes it, once.
    session.requestClose();
    ASSERT_TRUE(waitUntil([&] { return session.promptButton(QStringLiteral("Don't Save")) != nullptr; }));
    session.promptButton(QStringLiteral("Don't Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return !session.window().isVisible(); }));
    // Gives a second close notice time to arrive; without this pause a window that reports its
    // closing twice could still pass the count below.
    TestEnvironment::processEvents(100);
    EXPECT_EQ(session.app.closed.size(), 1);
}

TEST(EditorWindowSession, TitleNamesTheFileAndADisplayThatIsGoneOpensOnTheMainScreen)
{
    EditorInput input = Session::greyCapture();
    input.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/Screenshot 2026-12-14.png"));
    // A display number that is not expected to match a screen, so that placement has to fall back
    // to the main one.
    input.displayID = 0x7fffffff;
    Session session(input);
    ASSERT_TRUE(session.ready());
    EXPECT_TRUE(waitUntil([&] { return session.title() == QStringLiteral("Screenshot 2026-12-14"); }))
        << session.title().toStdString();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The second argument asks for a point strictly inside, so a centre on the screen's edge would
    // not do.
    EXPECT_TRUE(screen.contains(session.window().frameGeometry().center(), true));
    EXPECT_GE(session.window().width(), 600);

    // With the focus taken away (a window manager that will not give it), the window still draws and brings
    // itself forward without harm.
    xcb_set_input_focus(session.input.c, XCB_INPUT_FOCUS_NONE, session.input.c.root(), XCB_CURRENT_TIME);
    xcb_flush(session.input.c);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() != session.window().windowHandle(); }));
    // The pointer still works because X sends button and motion events by position, while only
    // keys follow the focus.
    session.input.drag(session.screen({ 50, 50 }), session.screen({ 200, 150 }), 4);
    ASSERT_TRUE(waitUntil([&] { return session.model().document().annotations.size() == 1; }));
    session.controller->bringToFront();
    TestEnvironment::processEvents(100);
    EXPECT_TRUE(session.window().isVisible());

    // The Latin letter of a key comes from the server's keyboard map, as shortcuts on other layouts need it.
    EXPECT_EQ(Input::latinLetter(session.input.keycode('z')), QStringLiteral("z"));
    // A key that carries no letter gives no value, so it cannot be taken for a shortcut letter.
    EXPECT_EQ(Input::latinLetter(session.input.keycode(0xff1b)), std::nullopt);
}

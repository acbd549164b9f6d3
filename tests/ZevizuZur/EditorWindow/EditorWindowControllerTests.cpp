/*
 * Runs a real editor window controller against a fake app and checks what reaches that app, the
 * model and the widgets. The fixture's open() builds the controller from an input, the fake's
 * words and actions, a defaults store and a hand-driven clock. Tests then act through the model,
 * key presses, buttons or commands, and read the lists the fake recorded. Saves, copies, prompts
 * and window changes can finish later, so tests wait for a condition before asserting, and advance
 * the clock where time matters.
 */
#include "EditorWindowFakes.h"

#include "ZevizuZur/ColorPicking/ColorPalette.h"
#include "ZevizuZur/ColorPicking/ColorPanelBridge.h"
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorDefaultsStore.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "ZevizuZur/EditorWindow/EditorSymbols.h"
#include "ZevizuZur/EditorWindow/EditorToolsBar.h"
#include "ZevizuZur/EditorWindow/EditorView.h"
#include "ZevizuZur/EditorWindow/EditorWindow.h"
#include "ZevizuZur/EditorWindow/EditorWindowController.h"
#include "ZevizuZur/TestImages.h"

#include "CoreKit/ZelvixTheme.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QColorDialog>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using EditorWindowFakes::App;
using TestEnvironment::waitUntil;

namespace {

// Member order matters here. The controller holds raw pointers to the store and the clock, and its
// actions capture `app`, so it is declared last and destroyed first. The store in turn refers to
// `userDefaults`, which was given a path in `folder`.
class EditorWindowTest : public testing::Test {
protected:
    App app;
    QTemporaryDir folder;
    // The settings are given this test's own temporary folder, so a style remembered in one test
    // is not carried into the next.
    std::unique_ptr<Defaults::UserDefaults> userDefaults
        = std::make_unique<Defaults::UserDefaults>(folder.path(), QStringLiteral("com.zelvix.vantorelle"));
    std::unique_ptr<EditorDefaultsStore> store = std::make_unique<EditorDefaultsStore>(*userDefaults);
    std::unique_ptr<EditorWindowController> controller;

    // Opens a window on `input`, with a 300 by 200 sample when no image is given. A second call
    // replaces the controller, so references taken earlier from model(), window() or
    // controller->canvas() must not be used afterwards. The store is kept, and with it the
    // remembered styles.
    EditorWindowController& open(EditorInput input = {})
    {
        if (input.image.isNull())
            input.image = TestImages::sample(300, 200);
        controller = std::make_unique<EditorWindowController>(
            std::move(input), EditorWindowFakes::strings(), app.actions(), store.get(), &app.clock);
        return *controller;
    }

    // Both accessors dereference the controller, so open() has to come first.
    EditorModel& model() { return *controller->model(); }
    EditorWindow& window() { return *controller->window(); }

    void addArrow()
    {
        model().addAnnotation(EditorTestDocuments::arrow(QPointF(10, 10), QPointF(100, 80)));
    }

    /// Opens the window, starts a new text with the text tool and types `text` into it in place; its id.
    QUuid startTyping(const QString& text)
    {
        // The wait further down needs the text view to have keyboard focus, so the window is shown
        // and made active before the text is started.
        open();
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
        AnnotationView* annotations = controller->canvas()->annotationView();
        model().setTool(EditorTool::text);
        const QUuid id = model().addText(QPointF(40, 40));
        EXPECT_TRUE(waitUntil([&]() { return annotations->textView && annotations->textView->hasFocus(); }));
        // A helper that returns a value cannot use ASSERT, so a missing text view is recorded as a
        // failure and the id returned. Callers check HasFailure() before they touch the text view.
        if (!annotations->textView) {
            ADD_FAILURE() << "no text view";
            return id;
        }
        // The keys are sent to the canvas, yet the characters have to arrive in the text view.
        QTest::keyClicks(controller->canvas(), text);
        EXPECT_TRUE(waitUntil([&]() { return annotations->textView->text() == text; }));
        return id;
    }

    // An answer for the fake to give; no file is written. "shot.png" yields the image URL ending
    // in shot.png and the document URL ending in shot.png.zzdoc. With `complete` false it stands
    // for an image that was written without its document.
    EditorSaveResult savedAs(const QString& name, bool complete = true)
    {
        return EditorSaveResult { QUrl::fromLocalFile(folder.filePath(name)),
            QUrl::fromLocalFile(folder.filePath(name + QStringLiteral(".zzdoc"))), complete };
    }

    // Waits for the whole save, so it suits saves without a delay. When app.saveTakes is set, the
    // clock must be advanced while the save is pending, which a blocking call leaves no room for.
    bool runSave() { return Async::waitFor(controller->save()); }

    QAbstractButton* promptButton(const QString& title)
    {
        // Null means either that no question is open or that it has no such button, so callers can
        // poll this until the button appears. Titles are compared with the words from
        // EditorWindowFakes::strings().
        QMessageBox* box = controller->savePrompt();
        if (!box)
            return nullptr;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title)
                return button;
        return nullptr;
    }
};

} // namespace

TEST_F(EditorWindowTest, StartsOnAFreshDocumentTitledUntitled)
{
    open();
    EXPECT_EQ(model().document(), AnnotationDocument(QSizeF(300, 200), 1, std::nullopt, {}));
    // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as it was set, so
    // the title reads the same before and after an edit, and isWindowModified() is what tells them
    // apart.
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Capture[*]"));
    EXPECT_FALSE(window().isWindowModified());
    addArrow();
    EXPECT_TRUE(window().isWindowModified());

    // Only the last suffix is dropped from the title: "Shot 2.1.png" gives "Shot 2.1", not "Shot
    // 2". The image comes from open(), not from this path.
    EditorInput onFile;
    onFile.fileURL = QUrl::fromLocalFile(QStringLiteral("/tmp/Shot 2.1.png"));
    open(onFile);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Shot 2.1[*]"));
    EXPECT_EQ(window().windowFilePath(), QStringLiteral("/tmp/Shot 2.1.png"));
}

TEST_F(EditorWindowTest, ACompleteSaveMovesToTheFileAndClearsTheMark)
{
    open();
    addArrow();
    app.saveAnswer = savedAs(QStringLiteral("shot.png"));
    EXPECT_TRUE(runSave());
    ASSERT_EQ(app.saves.size(), 1);
    EXPECT_EQ(app.saves[0].document, model().document());
    // The output is built before the answer arrives, so the first save still carries no file.
    EXPECT_FALSE(app.saves[0].fileURL.has_value());
    EXPECT_EQ(controller->fileURL(), app.saveAnswer->fileURL);
    EXPECT_EQ(controller->documentURL(), app.saveAnswer->documentURL);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("shot[*]"));
    EXPECT_FALSE(window().isWindowModified());
    EXPECT_FALSE(controller->hasUnsavedChanges());
    EXPECT_EQ(model().flash(), QStringLiteral("Saved"));
    EXPECT_FALSE(controller->isSaving());

    // The next output stands for the saved file.
    EXPECT_TRUE(runSave());
    EXPECT_EQ(app.saves[1].fileURL, app.saveAnswer->fileURL);
}

TEST_F(EditorWindowTest, AnIncompleteOrFailedSaveKeepsTheChangesUnsaved)
{
    open();
    addArrow();
    // Nothing written: nothing moves.
    app.saveAnswer.reset();
    EXPECT_FALSE(runSave());
    EXPECT_FALSE(controller->fileURL().has_value());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Capture[*]"));
    EXPECT_TRUE(window().isWindowModified());
    EXPECT_FALSE(controller->isSaving());

    // The image written, its document not: the editor moves to the file but its changes stay unsaved.
    app.saveAnswer = savedAs(QStringLiteral("half.png"), false);
    // The result is false although fileURL() moves: it reports whether image and document were
    // both written. For the same reason no "Saved" flash appears.
    EXPECT_FALSE(runSave());
    EXPECT_EQ(controller->fileURL(), app.saveAnswer->fileURL);
    EXPECT_EQ(window().windowTitle(), QStringLiteral("half[*]"));
    EXPECT_TRUE(window().isWindowModified());
    EXPECT_FALSE(model().flash().has_value());
    EXPECT_FALSE(controller->isSaving());
}

TEST_F(EditorWindowTest, EditsDuringASaveStayUnsavedAndASecondSaveIsRefused)
{
    open();
    addArrow();
    app.saveAnswer = savedAs(QStringLiteral("shot.png"));
    // The fake save now sleeps on the fake clock, which leaves the test time to act while it is
    // pending.
    app.saveTakes = 1s;
    auto first = controller->save();
    // Waiting until the fake has recorded the output ensures that the arrow added below comes
    // after the saved snapshot.
    ASSERT_TRUE(waitUntil([&]() { return app.saves.size() == 1; }));
    EXPECT_TRUE(controller->isSaving());
    // The refused save returns false by itself, without the clock moving, and never reaches the
    // app, so the count stays at 1.
    EXPECT_FALSE(Async::waitFor(controller->save()));
    EXPECT_EQ(app.saves.size(), 1);

    // The pending output holds one arrow and the model now holds two. When the save completes,
    // savedDocument must become the one-arrow snapshot; taking the current document instead would
    // mark the second arrow as saved.
    addArrow();
    app.clock.advance(1s);
    EXPECT_TRUE(Async::waitFor(std::move(first)));
    EXPECT_EQ(model().savedDocument, app.saves[0].document);
    EXPECT_TRUE(controller->hasUnsavedChanges());
    EXPECT_TRUE(window().isWindowModified());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("shot[*]"));
}

TEST_F(EditorWindowTest, TwoQuickCopiesFlashOnceUntilTheSecondOnesTimeIsUp)
{
    open();
    int flashes = 0;
    QObject::connect(&model(), &EditorModel::flashChanged, [&]() { flashes++; });
    EXPECT_TRUE(Async::waitFor(controller->copy()));
    EXPECT_EQ(model().flash(), QStringLiteral("Copied"));
    // The copies happen at 0 and 1000 ms. At 2000 ms the first copy's time is already over but the
    // flash must stand, because the second copy renewed it. At 2200 ms, 1200 ms after the second
    // copy, it is gone.
    app.clock.advance(1000ms);
    EXPECT_TRUE(Async::waitFor(controller->copy()));
    app.clock.advance(1000ms);
    EXPECT_EQ(model().flash(), QStringLiteral("Copied"));
    // One change for two copies: setting the same words again emits nothing, and the first copy's
    // expiry did not clear the flash in between.
    EXPECT_EQ(flashes, 1);
    app.clock.advance(200ms);
    EXPECT_FALSE(model().flash().has_value());
    EXPECT_EQ(app.copies.size(), 2);

    // A refused copy flashes nothing.
    app.copyAnswer = false;
    EXPECT_FALSE(Async::waitFor(controller->copy()));
    EXPECT_FALSE(model().flash().has_value());
}

TEST_F(EditorWindowTest, OutputsKeepTransparencyOnlyWhenAskedAndPresent)
{
    // A new QImage holds uninitialised pixels, so it is filled to make the transparency certain.
    QImage alpha(40, 30, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    struct Case {
        QImage image;
        bool transparent;
        bool expected;
    };
    // The expected value is true only where transparency is both asked for and present in the
    // image: asking for it on the sample picture gives false, and so does an image with alpha when
    // nobody asked.
    const Case cases[] = {
        { alpha, true, true },
        { alpha, false, false },
        { TestImages::sample(40, 30), true, false },
    };
    for (const Case& c : cases) {
        EditorInput input;
        input.image = c.image;
        input.transparent = c.transparent;
        // A scale other than the default 1 shows that the output takes it from the input.
        input.scale = 2;
        open(input);
        const std::optional<EditorOutput> output = Async::waitFor(controller->makeOutput());
        ASSERT_TRUE(output);
        EXPECT_EQ(output->transparent, c.expected);
        EXPECT_EQ(output->scale, 2);
        EXPECT_EQ(output->original, c.image);
    }
}

TEST_F(EditorWindowTest, ImagesOfEveryFormatOpenAndRender)
{
    const QImage sample = TestImages::sample(64, 48);
    // Covers one-bit, palette, grey and 16-bit-per-channel pixels. QPainter does not support
    // painting on Indexed8 images, so a renderer cannot simply draw on a copy in the input's own
    // format.
    const QImage images[] = {
        sample.convertToFormat(QImage::Format_Grayscale8),
        sample.convertToFormat(QImage::Format_Indexed8),
        sample.convertToFormat(QImage::Format_RGBA64),
        sample.convertToFormat(QImage::Format_Grayscale16),
        sample.convertToFormat(QImage::Format_ARGB32),
        sample.convertToFormat(QImage::Format_Mono),
    };
    for (const QImage& image : images) {
        EditorInput input;
        input.image = image;
        open(input);
        // Gives the renderer something to draw. The arrow runs to (100, 80), beyond the 64 by 48
        // image, and the output must still keep the image's size.
        addArrow();
        const std::optional<EditorOutput> output = Async::waitFor(controller->makeOutput());
        ASSERT_TRUE(output) << image.format();
        EXPECT_EQ(output->image.size(), image.size()) << image.format();
    }
}

TEST_F(EditorWindowTest, AnUnrenderableDocumentEndsInTheFailedAlertAndKeepsTheWindow)
{
    EditorInput input;
    input.image = TestImages::sample(64, 48);
    AnnotationDocument absurd(QSizeF(64, 48), 1, std::nullopt, {});
    Background background;
    // QImage sizes are ints, which end near 2.1e9, so a picture with 1e12 of padding cannot be
    // created and rendering has to fail.
    background.padding = 1e12;
    absurd.background = background;
    input.document = absurd;
    open(input);
    // Both commands fail while making the output, so neither the copy nor the save action is
    // called. The app hears of it through `failed`, in the order the commands were given.
    EXPECT_FALSE(Async::waitFor(controller->copy()));
    EXPECT_FALSE(Async::waitFor(controller->save()));
    EXPECT_EQ(app.failures, (QList<EditorCommand> { EditorCommand::copy, EditorCommand::save }));
    EXPECT_TRUE(app.copies.isEmpty());
    EXPECT_TRUE(app.saves.isEmpty());
    // If the flag stayed set after a failure, later saves from this window would be refused.
    EXPECT_FALSE(controller->isSaving());
    EXPECT_EQ(model().document(), absurd);
}

TEST_F(EditorWindowTest, DamagedDefaultsGiveTheBuiltInStyles)
{
    // The value is JSON cut off in the middle of an array, so it cannot be parsed.
    userDefaults->set(EditorDefaultsStore::defaultKey, QByteArray("{\"color\": [1, 2"));
    // A new store is made after the damage, so nothing read earlier can hide it. This has to
    // happen before open(), since the controller keeps a raw pointer to the store it was given.
    store = std::make_unique<EditorDefaultsStore>(*userDefaults);
    open();
    // A model built from default-constructed EditorDefaults supplies the expected values, so the
    // test need not repeat them.
    EditorModel fresh(AnnotationDocument(QSizeF(300, 200), 1, std::nullopt, {}), EditorDefaults {}, false);
    EXPECT_EQ(model().style(), fresh.style());
    EXPECT_EQ(model().highlightStyle(), fresh.highlightStyle());
    EXPECT_EQ(model().textSize(), fresh.textSize());

    // A style chosen in the window is remembered.
    model().setLineWidth(LineWidth::thick);
    // No save step lies between the two lines: choosing the width must reach the store at once.
    EXPECT_EQ(store->defaults(), model().defaults);
}

TEST_F(EditorWindowTest, ClosePaths)
{
    // Unchanged: closes at once, and the app hears of it once.
    open();
    controller->showWindow();
    EXPECT_TRUE(window().close());
    EXPECT_FALSE(window().isVisible());
    // The fake merely records the pointer and the fixture still owns the controller, so window()
    // remains usable after closing.
    EXPECT_EQ(app.closed, (QList<EditorWindowController*> { controller.get() }));

    // Changed: the question; Cancel keeps the window and its changes.
    app.closed.clear();
    open();
    controller->showWindow();
    addArrow();
    const AnnotationDocument edited = model().document();
    // close() reports false at once, because the answer comes later from a window-modal box. The
    // test therefore polls for the button instead of expecting it immediately.
    EXPECT_FALSE(window().close());
    ASSERT_TRUE(waitUntil([&]() { return promptButton(QStringLiteral("Cancel")) != nullptr; }));
    EXPECT_EQ(controller->savePrompt()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(controller->savePrompt()->text(), QStringLiteral("Save changes?"));
    // A second request while the question is open asks nothing more.
    QMessageBox* first = controller->savePrompt();
    EXPECT_FALSE(window().close());
    EXPECT_EQ(controller->savePrompt(), first);
    promptButton(QStringLiteral("Cancel"))->click();
    ASSERT_TRUE(waitUntil([&]() { return controller->savePrompt() == nullptr; }));
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(model().document(), edited);
    EXPECT_TRUE(app.closed.isEmpty());

    // A failed save from the question keeps the window.
    app.saveAnswer.reset();
    window().close();
    ASSERT_TRUE(waitUntil([&]() { return promptButton(QStringLiteral("Save")) != nullptr; }));
    promptButton(QStringLiteral("Save"))->click();
    // The count alone becomes 1 as soon as the save starts. Waiting for isSaving() to drop as well
    // means the failure has been handled.
    ASSERT_TRUE(waitUntil([&]() { return app.saves.size() == 1 && !controller->isSaving(); }));
    // Nothing signals that a window stays open, so pending events get 50 ms in which a wrong close
    // would show.
    TestEnvironment::processEvents(50);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(app.closed.isEmpty());

    // Don't Save closes without asking again.
    window().close();
    ASSERT_TRUE(waitUntil([&]() { return promptButton(QStringLiteral("Don't Save")) != nullptr; }));
    EXPECT_EQ(controller->savePrompt()->buttonRole(promptButton(QStringLiteral("Don't Save"))),
        QMessageBox::DestructiveRole);
    promptButton(QStringLiteral("Don't Save"))->click();
    ASSERT_TRUE(waitUntil([&]() { return !window().isVisible(); }));
    EXPECT_EQ(app.closed, (QList<EditorWindowController*> { controller.get() }));
    // Still the one failed attempt from above: Don't Save started no save of its own.
    EXPECT_EQ(app.saves.size(), 1);
}

TEST_F(EditorWindowTest, SavingFromTheQuestionClosesTheWindow)
{
    open();
    controller->showWindow();
    addArrow();
    app.saveAnswer = savedAs(QStringLiteral("shot.png"));
    window().close();
    ASSERT_TRUE(waitUntil([&]() { return promptButton(QStringLiteral("Save")) != nullptr; }));
    promptButton(QStringLiteral("Save"))->click();
    // The close follows only after the save has finished, so the test waits for the app to hear of
    // it.
    ASSERT_TRUE(waitUntil([&]() { return app.closed.size() == 1; }));
    EXPECT_FALSE(window().isVisible());
}

TEST_F(EditorWindowTest, TypedUncommittedTextCountsAsUnsaved)
{
    open();
    // addText() also starts editing the new text, which is why its id is expected from
    // editingText() below.
    const QUuid id = model().addText(QPointF(20, 20));
    model().setEditingString(QStringLiteral("Ciao"));
    // The text is in the document while it is typed; asking does not end the edit.
    EXPECT_TRUE(controller->hasUnsavedChanges());
    EXPECT_EQ(model().editingText(), id);
}

TEST_F(EditorWindowTest, WindowKeysActBeforeMenusAndViews)
{
    open();
    controller->showWindow();
    ASSERT_TRUE(waitUntil([&]() { return window().isVisible(); }));
    // Keys go to the canvas, a widget inside the window, and still have to trigger the window's
    // own shortcuts.
    QWidget* focus = controller->canvas();

    // Ctrl+Z during a drag undoes nothing, and is still taken.
    addArrow();
    model().beginInteraction();
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(model().document().annotations.size(), 1);
    model().endInteraction();
    // The same key now removes the arrow, so it was the interaction that held it back. An
    // interaction that changed nothing adds no step, otherwise this undo would leave the arrow in
    // place.
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(model().document().annotations.isEmpty());
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model().document().annotations.size(), 1);
    EXPECT_TRUE(model().canUndo());

    // Keys that are not the window's pass on.
    QKeyEvent saveAs(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(controller->handleKey(saveAs));
    QKeyEvent altUndo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(controller->handleKey(altUndo));

    // Zoom: in with = and with Shift (+), actual size, fit.
    EditorCanvasView* canvas = controller->canvas();
    // Actual size comes first to give the steps a known start. Each step multiplies or divides by
    // 1.25: 1, then 1.25, then 1.5625, then back to 1.25.
    QTest::keyClick(focus, Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(canvas->isFitting);
    EXPECT_DOUBLE_EQ(canvas->magnification(), 1);
    QTest::keyClick(focus, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(canvas->magnification(), 1.25);
    QTest::keyClick(focus, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(canvas->magnification(), 1.5625);
    QTest::keyClick(focus, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(canvas->magnification(), 1.25);
    QTest::keyClick(focus, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(canvas->isFitting);

    // Ctrl+S saves; Ctrl+C copies.
    app.saveAnswer = savedAs(QStringLiteral("keys.png"));
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    // The copy follows only when the save is over, so the two commands do not overlap.
    ASSERT_TRUE(waitUntil([&]() { return app.saves.size() == 1 && !controller->isSaving(); }));
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&]() { return app.copies.size() == 1; }));
}

TEST_F(EditorWindowTest, BackgroundPanelOpensWithABackgroundAndGivesItsWidthBack)
{
    open();
    controller->showWindow();
    ASSERT_TRUE(waitUntil([&]() { return window().isVisible(); }));
    const QRect before = window().geometry();
    controller->perform(EditorCommand::toggleBackgroundPanel);
    EXPECT_TRUE(model().showsBackgroundPanel());
    EXPECT_TRUE(model().hasBackground());
    EXPECT_NE(controller->view()->backgroundPanel(), nullptr);
    EXPECT_TRUE(controller->view()->backgroundItem()->isChecked());
    // The amount is left open, and 0 is accepted. What must hold is that the window grew by
    // exactly what widenedForPanel() reports, since that is the width to give back later.
    const double widened = controller->widenedForPanel();
    EXPECT_GE(widened, 0);
    EXPECT_EQ(window().geometry().width(), before.width() + int(widened));

    controller->perform(EditorCommand::toggleBackgroundPanel);
    EXPECT_FALSE(model().showsBackgroundPanel());
    EXPECT_EQ(controller->widenedForPanel(), 0);
    EXPECT_EQ(controller->view()->backgroundPanel(), nullptr);
    // The reported widening drops to 0 at once, while the window's geometry may follow later,
    // hence the wait.
    ASSERT_TRUE(waitUntil([&]() { return window().geometry().width() == before.width(); }));
    // The background stays on; its symbol says so.
    EXPECT_TRUE(model().hasBackground());
    EXPECT_EQ(controller->view()->backgroundSymbolColor(), ZelvixTheme::accent().resolved(controller->view()->palette()));

    // While cropping the panel opens without switching the background on.
    model().undo();
    EXPECT_FALSE(model().hasBackground());
    model().setTool(EditorTool::crop);
    controller->perform(EditorCommand::toggleBackgroundPanel);
    EXPECT_TRUE(model().showsBackgroundPanel());
    EXPECT_FALSE(model().hasBackground());
}

TEST_F(EditorWindowTest, ToolsBarFollowsTheModelAndTheHighlighterContext)
{
    open();
    EditorToolsBar& bar = *controller->toolsBar();
    EXPECT_TRUE(bar.toolToggle(EditorTool::arrow)->isChecked());

    // Clicking the tool in force leaves it in force.
    bar.toolToggle(EditorTool::arrow)->click();
    EXPECT_EQ(model().tool(), EditorTool::arrow);
    EXPECT_TRUE(bar.toolToggle(EditorTool::arrow)->isChecked());

    // Each group menu item shows its tool's symbol, in the menu's text colour.
    const QColor menuText = bar.shapesMenu()->menu()->palette().color(QPalette::WindowText);
    for (const EditorTool tool : EditorToolsBar::shapesGroup() + EditorToolsBar::redactionGroup()) {
        const QImage shown = bar.groupItem(tool)->icon().pixmap(16).toImage();
        EXPECT_FALSE(shown.isNull()) << tool.rawValue().toStdString();
        EXPECT_EQ(shown, EditorSymbols::icon(EditorToolsBar::symbol(tool), menuText).pixmap(16).toImage())
            << tool.rawValue().toStdString();
    }
    // A group menu item makes the group active and shows its tool.
    bar.groupItem(EditorTool::ellipse)->trigger();
    EXPECT_EQ(model().tool(), EditorTool::ellipse);
    EXPECT_EQ(bar.shapesMenu()->accessibleDescription(), QStringLiteral("Ellipse"));
    EXPECT_TRUE(bar.shapesMenu()->property("active").toBool());
    // The fake words name rectangle and ellipse but not the third tool, which therefore appears as
    // plain "line".
    EXPECT_EQ(bar.shapesMenu()->toolTip(), QStringLiteral("Rectangle (R), Ellipse (O), line (L)"));
    // Select lies outside the group, so the menu falls back to the Rectangle title and no longer
    // describes a tool in force.
    bar.toolToggle(EditorTool::select)->click();
    EXPECT_EQ(bar.shapesMenu()->text(), QStringLiteral("Rectangle"));
    EXPECT_EQ(bar.shapesMenu()->accessibleDescription(), QString());

    // The highlighter: its colour and preset are the ones shown, and a chosen colour is its own.
    bar.toolToggle(EditorTool::highlight)->click();
    // Kept in order to show below that choosing a highlighter colour leaves the pen's colour
    // alone.
    const AnnotationColor pen = model().style().color;
    const QList<LineWidth> widths = LineWidth::allCases();
    const std::optional<LineWidth> preset = model().currentLineWidth();
    ASSERT_TRUE(preset);
    // The width items stand in the order of LineWidth::allCases(), so an index in one list is
    // valid in the other.
    EXPECT_TRUE(bar.lineWidthItems()[widths.indexOf(*preset)]->isChecked());
    bar.colorButton()->click();
    ASSERT_TRUE(bar.showsPalette());
    auto* palette = bar.palettePopup()->findChild<ColorPalette*>();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->selected, model().highlightStyle().color);
    // The checks below need a swatch whose colour differs from the pen's. Choosing it also closes
    // the popup.
    palette->swatches()[4]->click();
    EXPECT_FALSE(bar.showsPalette());
    EXPECT_EQ(model().style().color, pen);
    EXPECT_NE(model().highlightStyle().color, pen);

    // Cropping: the two crop buttons only; Reset waits for a crop.
    bar.toolToggle(EditorTool::crop)->click();
    // The window is never shown in this test, so isVisible() would be false for all of these
    // buttons. isVisibleTo() tells whether a button would show together with the bar.
    EXPECT_FALSE(bar.colorButton()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.resetCropButton()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.resetCropButton()->isEnabled());
    model().setCrop(QRectF(10, 10, 100, 80));
    EXPECT_TRUE(bar.resetCropButton()->isEnabled());
    bar.doneCroppingButton()->click();
    // Done returns to the tool that was in force before cropping, here the highlighter.
    EXPECT_EQ(model().tool(), EditorTool::highlight);
}

TEST_F(EditorWindowTest, FullScreenTogglesThePanelWithoutResizingAndForgetsTheWidening)
{
    open();
    controller->showWindow();
    ASSERT_TRUE(waitUntil([&]() { return window().isVisible(); }));
    // Opened in the normal window first, so that there can be a widening to forget once the screen
    // is filled.
    controller->perform(EditorCommand::toggleBackgroundPanel);
    window().showFullScreen();
    // The window system applies full screen in its own time, so the geometry is compared once it
    // matches the screen's.
    ASSERT_TRUE(waitUntil([&]() { return window().geometry() == window().screen()->geometry(); }));
    const QRect full = window().geometry();
    // This closes the panel. Giving the width back here would shrink a full-screen window, so the
    // recorded widening is dropped and the geometry stays, even after pending events have run.
    controller->perform(EditorCommand::toggleBackgroundPanel);
    EXPECT_EQ(controller->widenedForPanel(), 0);
    TestEnvironment::processEvents(50);
    EXPECT_EQ(window().geometry(), full);
    // Opening the panel again in full screen takes its room from inside the window and records no
    // widening.
    controller->perform(EditorCommand::toggleBackgroundPanel);
    EXPECT_EQ(controller->widenedForPanel(), 0);
    EXPECT_EQ(window().geometry(), full);
}

TEST_F(EditorWindowTest, ToolbarAndEditMenuFollowTheHistoryAndTheSelection)
{
    open();
    EditorView& view = *controller->view();
    EXPECT_FALSE(view.undoItem()->isEnabled());
    EXPECT_FALSE(view.redoItem()->isEnabled());
    addArrow();
    EXPECT_TRUE(view.undoItem()->isEnabled());
    view.undoItem()->trigger();
    EXPECT_TRUE(model().document().annotations.isEmpty());
    EXPECT_TRUE(view.redoItem()->isEnabled());

    // The Background switch only asks the window; it turns on once the panel shows.
    int toggles = 0;
    QObject::connect(&model(), &EditorModel::showsBackgroundPanelChanged, [&]() { toggles++; });
    view.backgroundItem()->trigger();
    // One trigger must cause one change. If the action's own check and the model's reply both
    // toggled the panel, the count would be 2 and the panel would be closed again.
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(view.backgroundItem()->isChecked());

    // Delete in the Edit menu only with a selection.
    QAction* remove = nullptr;
    // The Edit menu is the first in the menu bar, and its entry is found by its words.
    for (QAction* action : window().menuBar()->actions().first()->menu()->actions())
        if (action->text() == QStringLiteral("Delete"))
            remove = action;
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    // The earlier arrow was undone, so a new one is added, and it is the only annotation for
    // first() to return.
    addArrow();
    model().setSelection(model().document().annotations.first().id);
    EXPECT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_TRUE(model().document().annotations.isEmpty());
}

TEST_F(EditorWindowTest, PinHandsTheFinishedPictureOver)
{
    open();
    controller->showWindow();
    addArrow();
    controller->pin();
    // pin() gives nothing to wait on here, so the fake's list shows when the picture has arrived.
    ASSERT_TRUE(waitUntil([&]() { return app.pins.size() == 1; }));
    EXPECT_EQ(app.pins[0].document, model().document());
    // With no crop and no background at scale 1, the picture has the size of the input image.
    EXPECT_EQ(app.pins[0].image.size(), QSize(300, 200));
    EXPECT_TRUE(model().flash() == std::nullopt);
}

TEST_F(EditorWindowTest, KeysWhileATextIsTypedInPlace)
{
    const QUuid id = startTyping(QStringLiteral("Ciao"));
    // A failed expectation inside startTyping() does not stop the test, and going on could
    // dereference a missing text view.
    if (HasFailure())
        return;
    AnnotationView* annotations = controller->canvas()->annotationView();
    QWidget* focus = controller->canvas();
    // Taken while the text is being typed, to show that undoing typing leaves the model's own
    // history alone.
    const int steps = model().undoManager().undoCount();

    // Ctrl+Z undoes typing only; Ctrl+Shift+Z redoes it.
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    // How many characters one typing undo takes back is left open, so the test asks just for a
    // difference.
    EXPECT_NE(annotations->textView->text(), QStringLiteral("Ciao"));
    EXPECT_EQ(model().undoManager().undoCount(), steps);
    EXPECT_EQ(model().editingText(), id);
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(annotations->textView->text(), QStringLiteral("Ciao"));

    // Ctrl+Shift+C is swallowed: no copy of the capture, the text stays.
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // Gives a wrongly started copy time to reach the app before the list is checked.
    TestEnvironment::processEvents(50);
    EXPECT_TRUE(app.copies.isEmpty());
    EXPECT_EQ(annotations->textView->text(), QStringLiteral("Ciao"));

    // Ctrl+A then Ctrl+X act on the text.
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&]() { return annotations->textView->text().isEmpty(); }));
    // Pastes what the cut just put on the clipboard, so this step depends on the one before it.
    QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&]() { return annotations->textView->text() == QStringLiteral("Ciao"); }));

    // Ctrl+S still saves, with the text committed first.
    app.saveAnswer = savedAs(QStringLiteral("text.png"));
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&]() { return app.saves.size() == 1 && !controller->isSaving(); }));
    // Saving ended the edit before the output was made, and so the saved document contains the
    // typed string.
    EXPECT_FALSE(model().editingText().has_value());
    ASSERT_EQ(app.saves[0].document.annotations.size(), 1);
    EXPECT_EQ(app.saves[0].document.annotations[0].shape.text()->string, QStringLiteral("Ciao"));
}

TEST_F(EditorWindowTest, TheEditMenusUndoActsOnTheTypingWhichARestyleKeeps)
{
    const QUuid id = startTyping(QStringLiteral("Ciao"));
    if (HasFailure())
        return;
    AnnotationView* annotations = controller->canvas()->annotationView();
    // Counted before the restyling below. When the count is still the same after the undo, neither
    // the style changes nor the undone typing touched the model's history.
    const int steps = model().undoManager().undoCount();

    // Colour, size and style change while typing: the typing's history stays.
    model().setColor(AnnotationColor(0.1, 0.5, 1, 1));
    model().setTextSize(TextSize::large);
    model().setTextStyle(TextStyle::background);
    ASSERT_EQ(model().editingText(), id);
    // The text view's own QTextDocument holds the typing history, so replacing or resetting that
    // document on a style change would lose it.
    ASSERT_TRUE(annotations->textView->typingUndo()->isUndoAvailable());

    QMenu* edit = window().menuBar()->actions().first()->menu();
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    for (QAction* action : edit->actions()) {
        if (action->text() == QStringLiteral("Undo"))
            undo = action;
        if (action->text() == QStringLiteral("Redo"))
            redo = action;
    }
    ASSERT_TRUE(undo && redo);
    // The menu is never opened on screen, so its signal is sent by hand before the entries' states
    // are read, and again after the undo.
    Q_EMIT edit->aboutToShow();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    undo->trigger();
    EXPECT_NE(annotations->textView->text(), QStringLiteral("Ciao"));
    // The document must follow the text view back, or a later save would contain the undone
    // characters.
    EXPECT_EQ(model().document().annotationWithID(id)->shape.text()->string, annotations->textView->text());
    EXPECT_EQ(model().undoManager().undoCount(), steps);
    EXPECT_EQ(model().editingText(), id);
    Q_EMIT edit->aboutToShow();
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(annotations->textView->text(), QStringLiteral("Ciao"));
    EXPECT_EQ(model().editingText(), id);
}

TEST_F(EditorWindowTest, ThePopoverClosesOnAnOutsideClickAndLeadsToTheColourPanel)
{
    open();
    controller->showWindow();
    EditorToolsBar& bar = *controller->toolsBar();
    bar.colorButton()->click();
    ASSERT_TRUE(bar.showsPalette());
    ASSERT_TRUE(bar.palettePopup()->isVisible());
    // What a click outside a popup does to it.
    bar.palettePopup()->close();
    EXPECT_FALSE(bar.showsPalette());

    bar.colorButton()->click();
    // The palette is looked up again after the popup has been reopened, and is checked because it
    // is dereferenced next.
    auto* palette = bar.palettePopup()->findChild<ColorPalette*>();
    ASSERT_NE(palette, nullptr);
    palette->otherButton()->click();
    EXPECT_FALSE(bar.showsPalette());
    // The bridge is shared by the whole process, and its owner is the model that the colour panel
    // serves.
    EXPECT_EQ(ColorPanelBridge::shared().owner, &model());
    EXPECT_TRUE(ColorPanelBridge::shared().panel()->testOption(QColorDialog::ShowAlphaChannel));

    // The closed window lets the panel go.
    window().close();
    EXPECT_EQ(ColorPanelBridge::shared().owner, nullptr);
}

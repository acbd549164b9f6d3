/*
 * Runs one editor window: builds it around a model, answers its keys and menu, and turns the
 * document into output to copy, save or pin. A command first ends an open text edit, then a
 * coroutine renders a snapshot of the document on a worker and hands the result to the owner's
 * actions. The controller can be destroyed while such work is waiting, so coroutines and stored
 * callbacks hold it through a QPointer and test it before they use it again. The model's
 * savedDocument is the mark that the title and the close question compare against and that a
 * complete save moves.
 */
#include "ZevizuZur/EditorWindow/EditorWindowController.h"

#include "ZevizuZur/Bitmap.h"
#include "ZevizuZur/ColorPicking/ColorPanelBridge.h"
#include "ZevizuZur/DocumentRenderer.h"
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorCanvas/CanvasBackgroundView.h"
#include "ZevizuZur/EditorCanvas/CanvasImageView.h"
#include "ZevizuZur/EditorCanvas/CanvasTextView.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorDefaultsStore.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorWindow/EditorKeys.h"
#include "ZevizuZur/EditorWindow/EditorPlacement.h"
#include "ZevizuZur/EditorWindow/EditorTextEditing.h"
#include "ZevizuZur/EditorWindow/EditorToolsBar.h"
#include "ZevizuZur/EditorWindow/EditorView.h"
#include "ZevizuZur/EditorWindow/EditorWindow.h"

#include "CoreKit/Log.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Panels/BackingStore.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace {

// A document that came with the input is continued as it is; otherwise an empty one is started, as
// large as the image in pixels.
AnnotationDocument startingDocument(const EditorInput& input)
{
    if (input.document)
        return *input.document;
    return AnnotationDocument(QSizeF(input.image.width(), input.image.height()), input.scale, std::nullopt, {});
}

/// A rectangle of the Qt desktop in global display space, through the one coordinate adapter.
QRectF globalFrame(const QRect& qtRect)
{
    return Screen::ScreenCoordinates::toGlobal(QRectF(qtRect));
}

QRect qtFrame(const QRectF& globalRect)
{
    return Screen::ScreenCoordinates::fromGlobal(globalRect).toRect();
}

/// Moves and sizes a window so that its frame (decorations included) becomes `frame`.
void setWindowFrame(QWidget* window, const QRect& frame)
{
    // setGeometry() places the client area, so the decorations are measured first and taken off
    // the wanted frame. With an outer left edge at 100 and an inner one at 108, the left margin is
    // 8, and a frame starting at 300 gives a client area starting at 308.
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom());
    window->setGeometry(frame.marginsRemoved(margins));
}

} // namespace

EditorWindowController::EditorWindowController(EditorInput input, EditorStrings strings, EditorActions actions,
    EditorDefaultsStore* defaultsStore, Async::Clock* clock, QObject* parent)
    : QObject(parent)
    , m_input(std::move(input))
    , m_strings(std::move(strings))
    , m_actions(std::move(actions))
    , m_clock(clock ? clock : &Async::ContinuousClock::shared())
{
    m_fileURL = m_input.fileURL;
    m_documentURL = m_input.documentURL;
    build(defaultsStore);
}

// The window's callbacks are cleared before it is deleted, so nothing during its destruction calls
// back into a controller that is itself being destroyed.
EditorWindowController::~EditorWindowController()
{
    m_flashTask.cancel();
    if (m_window) {
        m_window->keyHandler = nullptr;
        m_window->shouldClose = nullptr;
        m_window->willClose = nullptr;
        delete m_window.data();
    }
}

void EditorWindowController::build(EditorDefaultsStore* defaultsStore)
{
    const EditorDefaults defaults = defaultsStore ? defaultsStore->defaults() : EditorDefaults {};
    m_model = new EditorModel(startingDocument(m_input), defaults, Bitmap::hasAlpha(m_input.image), this);
    QPointer<EditorDefaultsStore> store(defaultsStore);
    m_model->onDefaultsChange = [store](const EditorDefaults& changed) {
        if (store)
            store->setDefaults(changed);
    };

    // The window, the view and the model keep the closures below, so these hold the controller
    // weakly and check it before use.
    QPointer<EditorWindowController> self(this);
    m_window = new EditorWindow;
    m_window->resize(800, 600);
    m_canvas = new EditorCanvasView(m_model, m_input.image);
    m_view = new EditorView(m_model, m_strings, m_canvas, [self](EditorCommand command) {
        if (self)
            self->perform(command);
    });
    m_window->setCentralWidget(m_view);
    m_window->addToolBar(Qt::TopToolBarArea, m_view->toolBar());

    m_window->addToolBarBreak(Qt::TopToolBarArea);
    m_toolsBar = new EditorToolsBar(m_model, m_strings);
    auto* toolsRow = new QToolBar(m_window);
    toolsRow->setObjectName(QStringLiteral("toolsRow"));
    toolsRow->setMovable(false);
    toolsRow->setFloatable(false);
    toolsRow->addWidget(m_toolsBar);
    m_window->addToolBar(Qt::TopToolBarArea, toolsRow);

    // The Edit menu stands in for the app menus the canvas relies on: undo and redo on the model's history, copy,
    // and delete of the selection. Its keys are shown but the window answers Ctrl shortcuts itself.
    QMenu* edit = m_window->menuBar()->addMenu(tr("Edit"));
    QAction* undo = edit->addAction(tr("Undo"), this, [self]() {
        if (self)
            self->undoFromMenu(false);
    });
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = edit->addAction(tr("Redo"), this, [self]() {
        if (self)
            self->undoFromMenu(true);
    });
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addSeparator();
    QAction* copy = edit->addAction(tr("Copy"), this, [self]() {
        if (!self)
            return;
        if (self->isEditingText())
            EditorTextEditing::copy(*self->m_canvas->annotationView());
        else
            self->m_canvas->annotationView()->copy();
    });
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction* remove = edit->addAction(tr("Delete"), this, [self]() {
        if (self)
            self->m_canvas->annotationView()->deleteSelection();
    });
    // Undo and Redo are enabled from the history they would act on: the typing's while a text view
    // is open, else the model's. undoFromMenu() makes the same choice, and the two have to agree.
    const auto validate = [self, undo, redo, remove]() {
        if (!self)
            return;
        if (const CanvasTextView* text = self->m_canvas->annotationView()->textView) {
            undo->setEnabled(text->typingUndo()->isUndoAvailable());
            redo->setEnabled(text->typingUndo()->isRedoAvailable());
        } else {
            undo->setEnabled(self->m_model->canUndo());
            redo->setEnabled(self->m_model->canRedo());
        }
        remove->setEnabled(self->m_canvas->annotationView()->validateCommand(AnnotationView::Command::deleteSelection));
    };
    connect(edit, &QMenu::aboutToShow, this, validate);
    connect(m_model, &EditorModel::canUndoChanged, this, validate);
    connect(m_model, &EditorModel::canRedoChanged, this, validate);
    connect(m_model, &EditorModel::selectionChanged, this, validate);
    validate();

    m_window->keyHandler = [self](QKeyEvent& event) { return self && self->handleKey(event); };
    m_window->shouldClose = [self]() { return !self || self->windowShouldClose(); };
    m_window->willClose = [self]() {
        if (self)
            self->windowWillClose();
    };
    AnnotationView* annotations = m_canvas->annotationView();
    annotations->onCopy = [self]() {
        if (self)
            self->perform(EditorCommand::copy);
    };
    annotations->strings = std::make_shared<const EditorStrings>(m_strings);
    annotations->updateAccessibility();
    m_model->onDocumentChange = [self]() {
        if (self)
            self->refreshWindowState();
    };
    refreshWindowState();
}

QString EditorWindowController::screenConversion() const
{
    return m_canvas ? m_canvas->imageView()->screenConversion() : QString();
}

void EditorWindowController::showWindow()
{
    if (!m_window)
        return;
    QList<EditorPlacement::Screen> screens;
    std::optional<qsizetype> mainIndex;
    const QList<QScreen*> qtScreens = QGuiApplication::screens();
    // The main screen: the one of the window in front, else the primary one.
    const QWindow* front = QGuiApplication::focusWindow();
    const QScreen* main = front && front->screen() ? front->screen() : QGuiApplication::primaryScreen();
    for (QScreen* screen : qtScreens) {
        // The size before the append is the index this screen is about to get: the second screen
        // is reached with one entry in the list and gets index 1.
        if (screen == main)
            mainIndex = screens.size();
        screens.append({ Screen::ScreenCoordinates::displayID(screen), globalFrame(screen->availableGeometry()) });
    }
    if (const auto index = EditorPlacement::screenIndex(screens, m_input.displayID, mainIndex)) {
        const QRectF frame = EditorPlacement::initialFrame(screens[*index].visibleFrame, m_canvas->documentSize());
        // Placed on the screen before the frame is known, so that the frame's decorations are measured there.
        m_window->setGeometry(qtFrame(frame));
        setWindowFrame(m_window, qtFrame(frame));
    }
    m_window->show();
    Panels::prepareBackingStore(m_window->backingStore(), m_window->size());
    m_window->raise();
    m_window->activateWindow();
    m_canvas->setFocus(Qt::OtherFocusReason);
    m_canvas->annotationView()->setFocus(Qt::OtherFocusReason);
}

void EditorWindowController::bringToFront()
{
    if (!m_window)
        return;
    // Clears just the minimised bit, so a window that was maximised comes back maximised.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Compares whole documents instead of keeping a flag, so a document that again equals the saved
// one, for instance after an undo, has no unsaved changes.
bool EditorWindowController::hasUnsavedChanges() const
{
    return m_model->document() != m_model->savedDocument;
}

void EditorWindowController::perform(EditorCommand command)
{
    m_model->commitEditing();
    switch (command) {
    case EditorCommand::toggleBackgroundPanel:
        toggleBackgroundPanel();
        return;
    case EditorCommand::copy:
    case EditorCommand::save:
        start(command);
        return;
    }
}

// Starts the work without waiting for its end. The coroutine lambda takes the controller as a
// parameter because parameters are copied into the coroutine's frame; a capture would live in the
// temporary closure, which does not last until the coroutine resumes.
void EditorWindowController::start(EditorCommand command)
{
    if (command == EditorCommand::copy) {
        auto task = [](QPointer<EditorWindowController> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto copying = self->copy();
            co_await copying;
        }(this);
        Async::spawn(Log::app(), QStringLiteral("Editor copy"), std::move(task));
    } else {
        auto task = [](QPointer<EditorWindowController> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            auto saving = self->save();
            co_await saving;
        }(this);
        Async::spawn(Log::app(), QStringLiteral("Editor save"), std::move(task));
    }
}

// The window's frame is read after the render, so the pin gets the place the window has by then,
// not the one it had when asked. Controller, window and action are checked at that point too,
// since they may have gone during the wait.
void EditorWindowController::pin()
{
    m_model->commitEditing();
    auto task = [](QPointer<EditorWindowController> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        auto making = self->makeOutput();
        const std::optional<EditorOutput> output = co_await making;
        if (!self || !output || !self->m_window || !self->m_actions.pin)
            co_return;
        self->m_actions.pin(*output, globalFrame(self->m_window->frameGeometry()));
    }(this);
    Async::spawn(Log::app(), QStringLiteral("Editor pin"), std::move(task));
}

// Shows the file's name without its last suffix, so shot.v2.png gives "shot.v2", or the untitled
// text while there is no file.
void EditorWindowController::refreshWindowState()
{
    if (!m_window)
        return;
    QString title = m_strings.untitled;
    if (m_fileURL)
        title = QFileInfo(m_fileURL->path()).completeBaseName();
    // "[*]" is where Qt puts the edited mark; a literal one in a file name is doubled to stay text.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    // The placeholder is added after the doubling, or it would be doubled too and lose its
    // meaning: a file named a[*]b.png becomes a[*][*]b[*].
    m_window->setWindowTitle(title + QStringLiteral("[*]"));
    m_window->setWindowFilePath(m_fileURL && m_fileURL->isLocalFile() ? Files::localPath(*m_fileURL) : QString());
    m_window->setWindowModified(hasUnsavedChanges());
}

// Renders a snapshot: document and image are copied before the wait, so edits made meanwhile do
// not reach the render, and the same copy travels in the output as the document that was rendered.
// An exception from the render is logged and, like an empty image, ends in nullopt.
QCoro::Task<std::optional<EditorOutput>> EditorWindowController::makeOutput()
{
    QPointer<EditorWindowController> self(this);
    const AnnotationDocument document = m_model->document();
    const QImage original = m_input.image;
    std::optional<QImage> rendered;
    try {
        auto rendering = Async::onWorker([document, original]() { return DocumentRenderer::render(document, original); });
        rendered = co_await rendering;
    } catch (...) {
        Log::app().error(QStringLiteral("Editor render failed: ") + Async::errorText(std::current_exception()));
    }
    if (!self || !rendered || rendered->isNull())
        co_return std::nullopt;
    co_return EditorOutput { *rendered, self->m_input.scale, self->m_input.transparent && Bitmap::hasAlpha(*rendered),
        self->m_fileURL, original, document, self->m_documentURL };
}

// True when the copy action reports success, even if the controller went away meanwhile. A failed
// render is reported through the failed action; a copy action that answers false is not, and shows
// no message.
QCoro::Task<bool> EditorWindowController::copy()
{
    QPointer<EditorWindowController> self(this);
    m_model->commitEditing();
    auto making = makeOutput();
    const std::optional<EditorOutput> output = co_await making;
    if (!self)
        co_return false;
    if (!output) {
        if (self->m_actions.failed)
            self->m_actions.failed(EditorCommand::copy);
        co_return false;
    }
    if (!self->m_actions.copy)
        co_return false;
    auto copying = self->m_actions.copy(*output);
    const bool copied = co_await copying;
    if (self && copied)
        self->flash(self->m_strings.copied);
    co_return copied;
}

// True when the action reports a complete save. One save runs at a time: m_isSaving is set before
// the first wait, so a second call made during the render or the save action returns false at
// once. Each later exit has to clear it while the controller still exists, or no further save
// could start.
QCoro::Task<bool> EditorWindowController::save()
{
    if (m_isSaving)
        co_return false;
    QPointer<EditorWindowController> self(this);
    m_model->commitEditing();
    m_isSaving = true;
    auto making = makeOutput();
    const std::optional<EditorOutput> output = co_await making;
    if (!self)
        co_return false;
    if (!output || !self->m_actions.save) {
        self->m_isSaving = false;
        if (!output && self->m_actions.failed)
            self->m_actions.failed(EditorCommand::save);
        co_return false;
    }
    auto saving = self->m_actions.save(*output);
    const std::optional<EditorSaveResult> result = co_await saving;
    if (!self)
        co_return false;
    if (!result) {
        self->m_isSaving = false;
        co_return false;
    }
    // Both URLs are taken over before the completeness check. After an incomplete save the title
    // and the next output use them, but savedDocument does not move, so unsaved changes still
    // count as unsaved.
    self->m_fileURL = result->fileURL;
    self->m_documentURL = result->documentURL;
    if (!result->isComplete) {
        self->refreshWindowState();
        self->m_isSaving = false;
        co_return false;
    }
    // The document as it was rendered: edits made while the save ran stay unsaved.
    self->m_model->savedDocument = output->document;
    if (self->m_model->onDocumentChange)
        self->m_model->onDocumentChange();
    self->refreshWindowState();
    self->flash(self->m_strings.saved);
    self->m_isSaving = false;
    co_return true;
}

// Cancels the timer of the previous message first; otherwise a copy followed quickly by a save
// would have the save's message cleared by the copy's timer.
void EditorWindowController::flash(const QString& message)
{
    m_flashTask.cancel();
    m_model->setFlash(message);
    QPointer<EditorWindowController> self(this);
    m_flashTask = m_clock->schedule(flashDuration, [self]() {
        if (self)
            self->m_model->setFlash(std::nullopt);
    });
}

// Answers the close request without blocking: text still being typed is committed so that it
// counts as a change, and with unsaved changes the answer is no while askToSave() opens a question
// that may close the window later.
bool EditorWindowController::windowShouldClose()
{
    m_model->commitEditing();
    if (m_model->document() == m_model->savedDocument)
        return true;
    askToSave();
    return false;
}

// Does not wait for the answer: open() returns and the choice arrives in buttonClicked. A further
// close request while the question is up adds no second box.
void EditorWindowController::askToSave()
{
    if (!m_window || m_savePrompt)
        return;
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(m_strings.savePrompt);
    box->setInformativeText(m_strings.savePromptDetail);
    QPushButton* saveButton = box->addButton(m_strings.save, QMessageBox::AcceptRole);
    QPushButton* cancelButton = box->addButton(m_strings.cancel, QMessageBox::RejectRole);
    QPushButton* dontSaveButton = box->addButton(m_strings.dontSave, QMessageBox::DestructiveRole);
    box->setDefaultButton(saveButton);
    box->setEscapeButton(cancelButton);
    box->setWindowModality(Qt::WindowModal);
    m_savePrompt = box;
    QPointer<EditorWindowController> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, saveButton, dontSaveButton](QAbstractButton* clicked) {
        if (!self)
            return;
        if (clicked == dontSaveButton) {
            if (self->m_window)
                self->m_window->closeWithoutAsking();
        } else if (clicked == saveButton) {
            // Closes the window when save() answers true. A failed render, an incomplete save or
            // one already running gives false and leaves the window open with its changes.
            auto task = [](QPointer<EditorWindowController> self) -> QCoro::Task<> {
                if (!self)
                    co_return;
                auto saving = self->save();
                const bool saved = co_await saving;
                if (saved && self && self->m_window)
                    self->m_window->closeWithoutAsking();
            }(self);
            Async::spawn(Log::app(), QStringLiteral("Editor save before closing"), std::move(task));
        }
    });
    box->open();
}

// EditorWindow calls this a single time, on the first accepted close. The owner is told last, so
// no member is touched after the closed action returns.
void EditorWindowController::windowWillClose()
{
    m_flashTask.cancel();
    ColorPanelBridge::shared().detach(m_model);
    if (m_actions.closed)
        m_actions.closed(this);
}

void EditorWindowController::undoFromMenu(bool redo)
{
    // While a text is typed in place, the menu's items act on the typing, as its keys do; the whole edit becomes
    // one step of the document's history only when it ends.
    AnnotationView* annotations = m_canvas ? m_canvas->annotationView() : nullptr;
    if (annotations && annotations->textView) {
        EditorTextEditing::perform(
            *annotations, redo ? EditorKeys::Effect::typingRedo : EditorKeys::Effect::typingUndo);
        return;
    }
    if (redo)
        m_model->redo();
    else
        m_model->undo();
}

bool EditorWindowController::isEditingText() const
{
    return m_canvas && EditorTextEditing::isEditing(*m_canvas->annotationView());
}

// Called for the shortcut override that comes before a key press. True makes the window swallow
// the press as well, so it reaches neither a menu shortcut nor the focused view; false lets the
// key go on its usual way. What a key means depends on whether a text is being typed in place,
// which decide() is told.
bool EditorWindowController::handleKey(QKeyEvent& event)
{
    using EditorKeys::Effect;
    const std::optional<Effect> effect
        = EditorKeys::decide(EditorKeys::keyText(event), event.modifiers(), isEditingText());
    if (!effect)
        return false;
    AnnotationView* annotations = m_canvas ? m_canvas->annotationView() : nullptr;
    switch (*effect) {
    case Effect::typingUndo:
    case Effect::typingRedo:
    case Effect::textCut:
    case Effect::textCopy:
    case Effect::textPaste:
    case Effect::textSelectAll:
        if (annotations)
            EditorTextEditing::perform(*annotations, *effect);
        return true;
    case Effect::swallow:
        return true;
    case Effect::undo:
    case Effect::redo:
        // An open text edit is committed before the history moves, so undo meets it as a step.
        // While the model is interacting, the key is taken but the history stays put.
        m_model->commitEditing();
        if (m_model->isInteracting())
            return true;
        if (*effect == Effect::undo) {
            if (m_model->undoManager().canUndo())
                m_model->undoManager().undo();
        } else if (m_model->undoManager().canRedo()) {
            m_model->undoManager().redo();
        }
        m_model->refreshUndoState();
        return true;
    case Effect::save:
        perform(EditorCommand::save);
        return true;
    case Effect::copy:
        perform(EditorCommand::copy);
        return true;
    case Effect::close:
        if (m_window)
            m_window->close();
        return true;
    case Effect::fit:
        if (m_canvas) {
            m_canvas->isFitting = true;
            m_canvas->fitToWindow();
            afterZoom();
        }
        return true;
    case Effect::actualSize:
        if (m_canvas) {
            m_canvas->isFitting = false;
            m_canvas->setMagnification(1);
            afterZoom();
        }
        return true;
    case Effect::zoomIn:
        // The two factors are reciprocal: 1.25 times 0.8 is 1, so zooming in from 2 asks for 2.5,
        // and zooming out again asks for 2.
        zoom(1.25);
        return true;
    case Effect::zoomOut:
        zoom(0.8);
        return true;
    }
    return false;
}

// Scales around what is in the middle of the view: the viewport is mapped into the scene before
// the scale changes, and its centre is passed on as the point to zoom about.
void EditorWindowController::zoom(double factor)
{
    if (!m_canvas)
        return;
    m_canvas->isFitting = false;
    const QPointF centre = m_canvas->mapToScene(m_canvas->viewport()->rect()).boundingRect().center();
    m_canvas->setMagnification(m_canvas->magnification() * factor, centre);
    afterZoom();
}

void EditorWindowController::afterZoom()
{
    m_canvas->backgroundView()->updateForMagnification(m_canvas->magnification());
}

// Shows the panel beside a widened window and takes that width back on hiding. The panel itself is
// built and deleted by EditorView::sync() when the model reports the change. In full screen the
// window's size is left alone both ways.
void EditorWindowController::toggleBackgroundPanel()
{
    if (!m_window)
        return;
    const bool fullScreen = m_window->isFullScreen();
    if (m_model->showsBackgroundPanel()) {
        m_model->setShowsBackgroundPanel(false);
        // The width is taken out and the field reset, so it is given back once: if opening added
        // 280, hiding asks narrow() to take off 280, and a later hide without a widening in
        // between takes off nothing.
        const double widened = m_widenedForPanel;
        m_widenedForPanel = 0;
        if (!fullScreen && widened > 0) {
            QPointer<EditorWindowController> self(this);
            // Narrowing waits for the next turn of the event loop, so that the layout has dropped
            // the panel and minimumSizeHint() no longer counts it. The window may have gone or
            // turned full screen by then, hence the new check.
            QTimer::singleShot(0, this, [self, widened]() {
                if (!self || !self->m_window || self->m_window->isFullScreen())
                    return;
                const QRect inner = self->m_window->geometry();
                const QRectF narrowed
                    = EditorPlacement::narrow(QRectF(inner), widened, self->m_window->minimumSizeHint().width());
                self->m_window->setGeometry(narrowed.toRect());
            });
        }
        return;
    }
    // Opening the panel also turns a background on if the document has none, except while the crop
    // tool is in force.
    if (!m_model->hasBackground() && m_model->tool() != EditorTool::crop)
        m_model->setBackgroundShown(true);
    if (!fullScreen) {
        QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRectF frame = globalFrame(m_window->frameGeometry());
            const EditorPlacement::Widened widened
                = EditorPlacement::widen(frame, globalFrame(screen->availableGeometry()));
            m_widenedForPanel = widened.widenedBy;
            setWindowFrame(m_window, qtFrame(widened.frame));
        }
    }
    // Comes after the widening, so the panel is laid out in the new width instead of first
    // squeezing the canvas.
    m_model->setShowsBackgroundPanel(true);
}

/*
 * Opens, tracks and closes the annotation editors and carries out what they ask for: copy, save
 * and pin. Requests come in through edit or openImageFile, which look for an editor already on
 * that image, read the image or its document, and end in openEditor or bringToFront. Windows
 * answer through the callbacks of makeActions; editorClosed takes a window off m_editors, the list
 * behind key focus, unsaved changes and the activation policy. Coroutines may outlive the
 * coordinator, so they test a weak pointer before they touch it again, and the destructor cancels
 * their sleeps.
 */
#include "App/Editor/EditorCoordinator.h"

#include "App/Common/FailureText.h"
#include "App/Common/OutOfSight.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/Log.h"
#include "PinKit/Pinning.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "Platform/SystemLog/SystemLog.h"
#include "PostCaptureKit/PreviewContent.h"
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/CocoaError.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/DocumentRenderer.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWindow>

#include <cerrno>
#include <utility>
#include <cstring>

using namespace std::chrono_literals;

// Stores the value before it signals, so a slot that reads it back sees the new state. The early
// return lets updateFocus run at every focus change without waking the menu items that follow it.
void EditorFocus::setHasKeyEditor(bool value)
{
    if (value == m_hasKeyEditor)
        return;
    m_hasKeyEditor = value;
    Q_EMIT hasKeyEditorChanged(value);
}

// Words an error briefly for the log. The pointer must hold an exception, as rethrowing a null one
// is undefined behaviour. Specific types are caught ahead of std::exception, whose handler would
// otherwise take those that derive from it.
QString describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CocoaError& e) {
        return e.reason();
    } catch (const DecodingError&) {
        return QStringLiteral("damaged JSON");
    } catch (const Files::FileError& e) {
        // strerrorname_np, a glibc extension, gives null for a number it does not know, which then
        // reads "errno". Operation "open" with code 2 gives "open ENOENT (No such file or
        // directory)".
        const char* name = strerrorname_np(e.code());
        return QStringLiteral("%1 %2 (%3)")
            .arg(e.operation(), QString::fromLocal8Bit(name ? name : "errno"), QString::fromLocal8Bit(std::strerror(e.code())));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

namespace {

/// The scale as the shortest decimal that reads back to it, always with a fractional part: "2.0", "1.5".
QString scaleText(double scale)
{
    QString text = QString::number(scale, 'g', QLocale::FloatingPointShortest);
    // The shortest form of 2 is "2" and gets ".0"; "1.5" has its point and "1e+20" an exponent.
    // The letters n and i catch "nan" and "inf", which must stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

/// The path a file URL names once standardized and its symbolic links followed.
QString resolvedPath(const QUrl& url)
{
    const QString path = Files::resolveLinks(QDir::cleanPath(Files::localPath(url)));
    const QFileInfo info(path);
    // The folders on the way may be links too.
    const QString folder = Files::canonicalPath(info.path());
    // An empty folder means it could not be resolved, for example because it is gone; such paths
    // still compare by their cleaned spelling.
    return folder.isEmpty() ? path : folder + u'/' + info.fileName();
}

/// The alert of an editor failure: on the focused window when it shows no dialog, else on its own.
void showAlert(const QString& title, const QString& detail)
{
    QWidget* window = QApplication::activeWindow();
    // A dialog, or a window that already has one as a direct child, does not get the box as a
    // second one: it then has no parent and blocks the whole app instead of one window.
    const bool windowFree = window && !qobject_cast<QDialog*>(window) && !window->findChild<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    auto* box = new QMessageBox(QMessageBox::Warning, title, detail, QMessageBox::Ok, windowFree ? window : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(windowFree ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    box->raise();
    box->activateWindow();
}

// A window keeps its actions for its life: what they start holds the coordinator weakly, in its own parameters.
QCoro::Task<bool> copyEdited(QPointer<EditorCoordinator> self, EditorOutput output)
{
    if (!self)
        co_return false;
    auto task = self->copyOutput(output.image, output.scale);
    co_return co_await task;
}

QCoro::Task<std::optional<EditorSaveResult>> saveEdited(QPointer<EditorCoordinator> self, EditorOutput output)
{
    if (!self)
        co_return std::nullopt;
    auto task = self->saveOutput(std::move(output));
    co_return co_await task;
}

} // namespace

EditorCoordinator::EditorCoordinator(std::shared_ptr<DocumentLibrary> library)
    : EditorCoordinator(std::move(library), Environment())
{
}

// Fills an empty alert or makeEditor with the real one, so the rest of the class calls them
// without a test.
EditorCoordinator::EditorCoordinator(std::shared_ptr<DocumentLibrary> library, Environment environment)
    : library(std::move(library))
    , m_env(std::move(environment))
{
    if (!m_env.alert)
        m_env.alert = &showAlert;
    if (!m_env.makeEditor) {
        m_env.makeEditor = [](EditorInput input, EditorStrings strings, EditorActions actions, EditorDefaultsStore* defaults) {
            return new EditorWindowController(std::move(input), std::move(strings), std::move(actions), defaults);
        };
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QPointer<EditorCoordinator> self(this);
        connect(app, &QGuiApplication::focusWindowChanged, this, [self]() {
            if (self)
                self->updateFocus();
        });
    }
}

// Cancelling comes first and ends the sleeps of the timed coroutines. The editors are deleted here
// because QObject's destructor would delete them, as children, after m_editors and focus are gone.
EditorCoordinator::~EditorCoordinator()
{
    m_stopping.cancel();
    // A window closing here still reaches `editorClosed`, which must find the list already empty.
    const QList<EditorWindowController*> open = std::exchange(m_editors, {});
    for (EditorWindowController* editor : open)
        delete editor;
}

// Coroutines keep this clock's address across their sleeps, so a clock given in the environment
// has to outlive them.
Async::Clock& EditorCoordinator::clock() const
{
    return m_env.clock ? *m_env.clock : Async::ContinuousClock::shared();
}

// Plain texts are translated in this call, while those with a number or a label are functions that
// translate each time they are called.
EditorStrings EditorCoordinator::editorStrings()
{
    EditorStrings s;
    s.untitled = tr("Capture");
    s.tool = tr("Tool");
    s.tools = {
        { EditorTool::select, tr("Select") },
        { EditorTool::arrow, tr("Arrow") },
        { EditorTool::rectangle, tr("Rectangle") },
        { EditorTool::ellipse, tr("Ellipse") },
        { EditorTool::line, tr("Line") },
        { EditorTool::text, tr("Text") },
        { EditorTool::counter, tr("Counter") },
        { EditorTool::highlight, tr("Highlighter") },
        { EditorTool::pixelate, tr("Pixelate") },
        { EditorTool::blur, tr("Blur") },
        { EditorTool::crop, tr("Crop") },
    };
    s.color = tr("Color");
    s.colors = {
        { PaletteColor::red, tr("Red") },
        { PaletteColor::orange, tr("Orange") },
        { PaletteColor::yellow, tr("Yellow") },
        { PaletteColor::green, tr("Green") },
        { PaletteColor::blue, tr("Blue") },
        { PaletteColor::purple, tr("Purple") },
        { PaletteColor::black, tr("Black") },
        { PaletteColor::white, tr("White") },
    };
    s.otherColor = tr("Other Color…");
    s.lineWidth = tr("Line Width");
    s.lineWidths = { { LineWidth::thin, tr("Thin") }, { LineWidth::medium, tr("Medium") }, { LineWidth::thick, tr("Thick") } };
    s.text = tr("Text");
    s.textSize = tr("Text Size");
    s.textSizes = { { TextSize::small, tr("Small") }, { TextSize::medium, tr("Medium") }, { TextSize::large, tr("Large") } };
    s.textBackground = tr("On a Label");
    s.resetCrop = tr("Reset Crop");
    s.doneCropping = tr("Done");
    s.undo = tr("Undo");
    s.redo = tr("Redo");
    s.copy = tr("Copy");
    s.copied = tr("Copied");
    s.save = tr("Save");
    s.saved = tr("Saved");
    s.savePrompt = tr("Save the changes to this capture?");
    s.savePromptDetail = tr("If you don't save, your changes will be lost.");
    s.dontSave = tr("Don't Save");
    s.cancel = tr("Cancel");

    auto& b = s.background;
    b.title = tr("Background");
    b.use = tr("Use Background");
    b.fill = tr("Fill");
    b.gradient = tr("Gradient");
    b.solidColor = tr("Solid Color");
    b.gradients = tr("Gradients");
    const qsizetype gradientCount = BackgroundPresets::gradients().size();
    // Names count from 1 and the list from 0, so the gradient at index 0 is "Gradient 1".
    for (qsizetype i = 1; i <= gradientCount; ++i)
        b.gradientNames.append(tr("Gradient %1").arg(i));
    b.colors = tr("Colors");
    b.padding = tr("Padding");
    b.corners = tr("Corners");
    b.shadow = tr("Shadow");
    b.points = [](qint64 n) { return tr("%1 pt").arg(n); };
    b.percent = [](qint64 n) { return tr("%1%").arg(n); };
    b.aspectRatio = tr("Aspect Ratio");
    b.automatic = tr("Automatic");
    b.landscape = tr("Landscape");
    b.portrait = tr("Portrait");
    b.croppingNote = tr("The background comes back when you finish cropping.");
    b.windowNote = tr("A window keeps its own corners and shadow.");

    auto& c = s.canvas;
    c.annotations = tr("Annotations");
    c.help = tr("Tab selects the next annotation. Delete deletes it, the arrow keys move it.");
    c.text = [](const QString& text) { return tr("Text: %1").arg(text); };
    c.counter = [](qint64 n) { return tr("Counter %1").arg(n); };
    c.size = [](qint64 width, qint64 height) { return tr("%1 × %2 px").arg(width).arg(height); };
    c.deleteAction = tr("Delete");
    c.added = [](const QString& label) { return tr("New annotation: %1").arg(label); };
    c.deleted = [](const QString& label) { return tr("Annotation deleted: %1").arg(label); };
    return s;
}

// ---- opening ----

EditorActions EditorCoordinator::makeActions()
{
    QPointer<EditorCoordinator> self(this);
    EditorActions actions;
    actions.copy = [self](EditorOutput output) { return copyEdited(self, std::move(output)); };
    actions.save = [self](EditorOutput output) { return saveEdited(self, std::move(output)); };
    actions.pin = [self](EditorOutput output, QRectF frame) {
        if (self)
            self->pinOutput(output, frame);
    };
    // Also reached while the destructor deletes the editors: QObject clears the pointer later, in
    // its own destructor, so editorClosed still runs, on members that still stand.
    actions.closed = [self](EditorWindowController* editor) {
        if (self)
            self->editorClosed(editor);
    };
    actions.failed = [self](EditorCommand command) {
        if (!self)
            return;
        const QString title = CaptureOutput::failureTitle(
            command == EditorCommand::copy ? CaptureOutput::Step::copy : CaptureOutput::Step::save);
        self->presentError(title, std::make_exception_ptr(std::runtime_error(tr("The edited picture couldn't be made.").toStdString())));
    };
    return actions;
}

// Built at the first call, which may be the warm-up's, and shared by later windows: the plain
// texts keep the language of that moment until the process ends.
const EditorStrings& EditorCoordinator::openingStrings()
{
    static const EditorStrings strings = editorStrings();
    return strings;
}

// Makes a window without looking for one on the same image, which is the caller's part. The editor
// gets its parent and commands and joins m_editors before it shows, since showing may change the
// focus and updateFocus searches that list.
EditorWindowController* EditorCoordinator::openEditor(const EditorInput& input)
{
    EditorWindowController* editor = m_env.makeEditor(input, openingStrings(), makeActions(), defaultsStore.data());
    // A real window loads what the warm-up would, so a warm-up still waiting finds this flag and
    // stops.
    m_prewarmed = true;
    editor->setParent(this);
    addEditorCommands(editor);
    m_editors.append(editor);
    if (m_editors.size() == 1)
        m_policy = ActivationPolicy::regular;
    m_env.presence->activate();
    editor->showWindow();

    QString document;
    if (input.document)
        document = QStringLiteral("document with %1 annotation(s)").arg(input.document->annotations.size());
    else
        document = input.documentURL ? QStringLiteral("new document") : QStringLiteral("no document");
    // Each arg call fills the lowest markers left: two single calls take %1 and %2, the call with
    // three texts takes %3 to %5 at once, then come %6 and %7. A new field must keep this order.
    log(QStringLiteral("Editor opened: %1×%2 px at %3x, %4, %5, %6 open; %7")
            .arg(input.image.width())
            .arg(input.image.height())
            .arg(scaleText(input.scale), input.fileURL ? QStringLiteral("saved file") : QStringLiteral("no file"), document)
            .arg(m_editors.size())
            .arg(editor->screenConversion()));
    Async::spawn(Log::app(), QStringLiteral("Editor check after opening"), checkAfterOpening(editor));
    updateFocus();
    return editor;
}

// Gives each editor window its own Pin command. All follow the shared focus object, and a click
// pins the editor keyEditor finds at that moment, not a window fixed when the menu was built.
void EditorCoordinator::addEditorCommands(EditorWindowController* editor)
{
    if (!editor->window())
        return;
    QMenu* menu = editor->window()->menuBar()->addMenu(tr("Window"));
    QAction* pin = menu->addAction(tr("Pin Above Other Windows"));
    pin->setObjectName(QStringLiteral("pinAboveOtherWindows"));
    pin->setEnabled(focus.hasKeyEditor());
    connect(&focus, &EditorFocus::hasKeyEditorChanged, pin, &QAction::setEnabled);
    QPointer<EditorCoordinator> self(this);
    connect(pin, &QAction::triggered, this, [self]() {
        if (!self)
            return;
        if (EditorWindowController* key = self->keyEditor())
            key->pin();
    });
}

// Logs whether the app and the window became active, half a second late because the window system
// settles activation after the show call has returned. The clock's address is taken before the
// sleep; the coordinator and the editor may both be gone after it.
QCoro::Task<> EditorCoordinator::checkAfterOpening(QPointer<EditorWindowController> editor)
{
    QPointer<EditorCoordinator> self(this);
    Async::Clock* waiting = &clock();
    try {
        co_await waiting->sleep(500ms, m_stopping);
    } catch (const Async::CancellationError&) {
        co_return;
    }
    if (!self || !editor)
        co_return;
    const bool key = editor->window() && editor->window()->isActiveWindow();
    self->log(QStringLiteral("Editor after opening: app active %1, window key %2")
                  .arg(self->m_env.presence->isActive() ? QStringLiteral("true") : QStringLiteral("false"),
                      key ? QStringLiteral("true") : QStringLiteral("false")));
}

void EditorCoordinator::bringToFront(EditorWindowController* editor)
{
    m_env.presence->activate();
    editor->bringToFront();
    log(QStringLiteral("Editor already open on that image, brought to the front"));
}

// Opens a capture from the picture in memory when it has no file on disk, raises the editor
// already on its file, or loads the file's document so that saved annotations can be edited again.
// Without a readable document the picture in memory serves.
QCoro::Task<> EditorCoordinator::edit(PreviewContent capture)
{
    QPointer<EditorCoordinator> self(this);
    EditorInput fromContent;
    fromContent.image = capture.image;
    fromContent.scale = capture.scale;
    fromContent.transparent = capture.transparent;
    fromContent.fileURL = capture.fileURL;
    fromContent.displayID = capture.displayID;
    if (!capture.fileURL || !Files::exists(Files::localPath(*capture.fileURL))) {
        openEditor(fromContent);
        co_return;
    }
    if (EditorWindowController* open = findEditor(*capture.fileURL)) {
        bringToFront(open);
        co_return;
    }
    auto task = documentInput(*capture.fileURL);
    std::optional<EditorInput> input = co_await task;
    if (!self)
        co_return;
    if (!input) {
        openEditor(fromContent);
        co_return;
    }
    input->displayID = capture.displayID;
    // Another request may have opened this file during the wait, so the search is repeated before
    // a window is made.
    if (EditorWindowController* open = findEditor(*capture.fileURL))
        bringToFront(open);
    else
        openEditor(*input);
}

// Opens an image by its file. The path is cleaned first, so "/a/./b.png" becomes "/a/b.png", and
// the editor keeps that form.
QCoro::Task<> EditorCoordinator::openImageFile(QUrl url)
{
    QPointer<EditorCoordinator> self(this);
    url = Files::fileUrl(QDir::cleanPath(Files::localPath(url)));
    if (EditorWindowController* open = findEditor(url)) {
        bringToFront(open);
        co_return;
    }
    EditorInput input;
    std::exception_ptr failure;
    try {
        auto task = imageInput(url);
        input = co_await task;
    } catch (...) {
        // Kept until self has been tested: imageInput throws a CancellationError when the
        // coordinator is gone, and that case must end without an alert.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        log(QStringLiteral("Editor: couldn't open an image: ") + describeError(failure));
        presentError(tr("Couldn't open “%1”").arg(QFileInfo(Files::localPath(url)).completeBaseName()), failure);
        co_return;
    }
    if (EditorWindowController* open = findEditor(url))
        bringToFront(open);
    else
        openEditor(input);
}

// Gives nothing both when the image has no document and when reading it fails; the failure is
// logged, and the callers go on with the image alone, so a damaged document does not keep the user
// from the picture.
QCoro::Task<std::optional<EditorInput>> EditorCoordinator::documentInput(QUrl url)
{
    QPointer<EditorCoordinator> self(this);
    // A copy in this coroutine's frame, since the coordinator and its library pointer may be
    // destroyed during the read.
    DocumentLibrary documents = *library;
    std::optional<DocumentLibrary::Entry> entry;
    try {
        auto task = documents.entry(url);
        entry = co_await task;
    } catch (...) {
        if (self) {
            self->log(QStringLiteral("Editor: the image's document can't be read, editing the image alone: ")
                + describeError(std::current_exception()));
        }
        co_return std::nullopt;
    }
    if (!entry)
        co_return std::nullopt;
    EditorInput input;
    // Picture and scale come from the document and not from the file at url, as the annotations
    // handed over below belong to that picture.
    input.image = entry->contents.original;
    input.scale = entry->contents.document.scale;
    input.transparent = imageHasAlpha(input.image);
    input.fileURL = url;
    input.documentURL = entry->url;
    input.document = entry->contents.document;
    co_return input;
}

// Prefers the document and reads the image file when there is none. A failure of that second read
// leaves as an exception for openImageFile to show.
QCoro::Task<EditorInput> EditorCoordinator::imageInput(QUrl url)
{
    QPointer<EditorCoordinator> self(this);
    auto documentTask = documentInput(url);
    if (std::optional<EditorInput> input = co_await documentTask)
        co_return *input;
    // Gone while the document was looked for: nobody is left to read the image for.
    if (!self)
        throw Async::CancellationError();
    auto readTask = m_env.readImage(url);
    const ImageFile::Contents contents = co_await readTask;
    EditorInput input;
    input.image = contents.image;
    input.scale = contents.scale;
    input.transparent = imageHasAlpha(contents.image);
    input.fileURL = url;
    co_return input;
}

// Compares resolved paths, so an image reached through a symbolic link finds the editor opened on
// its real path. Editors without a file are passed over.
EditorWindowController* EditorCoordinator::findEditor(const QUrl& url) const
{
    const QString path = resolvedPath(url);
    for (EditorWindowController* editor : m_editors) {
        if (editor->fileURL() && resolvedPath(*editor->fileURL()) == path)
            return editor;
    }
    return nullptr;
}

EditorWindowController* EditorCoordinator::keyEditor() const
{
    for (EditorWindowController* editor : m_editors) {
        if (editor->window() && editor->window()->isActiveWindow())
            return editor;
    }
    return nullptr;
}

// Runs on focus changes and also after an editor is added or removed, as the list can change the
// answer without a new focus signal.
void EditorCoordinator::updateFocus()
{
    focus.setHasKeyEditor(keyEditor() != nullptr);
}

bool EditorCoordinator::hasEditorWithUnsavedChanges() const
{
    return std::any_of(m_editors.begin(), m_editors.end(), [](EditorWindowController* e) { return e->hasUnsavedChanges(); });
}

// Runs inside a call from the editor itself, so the deletion waits for the event loop. The window
// leaves the list first, or updateFocus could still take it for the key one.
void EditorCoordinator::editorClosed(EditorWindowController* editor)
{
    m_editors.removeAll(editor);
    editor->deleteLater();
    updateFocus();
    log(QStringLiteral("Editor closed, %1 open").arg(m_editors.size()));
    if (!m_editors.isEmpty())
        return;
    // A colour panel an editor opened must not outlive the last editor; none is created for this.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QColorDialog*>(widget) && widget->isVisible())
            widget->hide();
    }
    // Closing the last editor does not decide alone: while otherWindowsOpen holds, the policy
    // stays as it is.
    if (otherWindowsOpen())
        return;
    m_policy = ActivationPolicy::accessory;
}

// ---- documents ----

void EditorCoordinator::startDocumentCleanUp()
{
    Async::spawn(
        Log::app(), QStringLiteral("Document clean-up"), cleanUpDocuments(this, &clock(), m_stopping));
}

// Sweeps one minute after the start and then 24 hours after each sweep has ended. What it needs
// comes as parameters, copied into the coroutine's frame, so it reads nothing through a
// coordinator that went away during a wait.
QCoro::Task<> EditorCoordinator::cleanUpDocuments(
    QPointer<EditorCoordinator> self, Async::Clock* clock, Async::CancellationToken stopping)
{
    try {
        co_await clock->sleep(60s, stopping);
        while (self) {
            const DocumentLibrary documents = *self->library;
            auto task = documents.cleanUp(600);
            const DocumentLibrary::Cleanup result = co_await task;
            if (!self)
                co_return;
            self->log(
                QStringLiteral("Documents: %1 removed, their image is gone; %2 kept").arg(result.removed).arg(result.kept));
            co_await clock->sleep(24h, stopping);
        }
    } catch (const Async::CancellationError&) {
    }
}

// Starts at most one warm-up: m_prewarming covers the delay, m_prewarmed the time after it or
// after the first real window.
void EditorCoordinator::prewarm(Async::Duration delay)
{
    if (m_prewarming || m_prewarmed)
        return;
    m_prewarming = true;
    Async::spawn(Log::app(), QStringLiteral("Editor warm-up"), warmUp(this, &clock(), delay, m_stopping));
}

QCoro::Task<> EditorCoordinator::warmUp(
    QPointer<EditorCoordinator> self, Async::Clock* clock, Async::Duration delay, Async::CancellationToken stopping)
{
    try {
        co_await clock->sleep(delay, stopping);
    } catch (const Async::CancellationError&) {
        co_return;
    }
    if (!self)
        co_return;
    self->m_prewarming = false;
    // A window the user opened meanwhile has loaded all of it.
    if (std::exchange(self->m_prewarmed, true))
        co_return;
    // The first editor window spends most of its opening loading the code of its toolbars and menu, the style's
    // parts they draw with and the symbol drawings, none of which a later window pays for again. One window is
    // built here on a picture of a few pixels and never shown, then dropped: what stays is the drawn symbols in the
    // pixmap cache and the code pages now read.
    EditorInput input;
    input.image = QImage(8, 8, QImage::Format_RGB32);
    input.image.fill(Qt::white);
    const Async::Instant start = clock->now();
    // With empty actions the end of this window does not reach editorClosed, which would schedule
    // a second deletion, and it is handed no defaults store to read or change.
    std::unique_ptr<EditorWindowController> editor(
        self->m_env.makeEditor(std::move(input), openingStrings(), EditorActions {}, nullptr));
    if (QWidget* window = editor->window())
        drawOutOfSight(*window);
    // Dropped before the time is taken, so the logged figure includes tearing the window down.
    editor.reset();
    self->log(QStringLiteral("Editor warm-up done in %1").arg(formatMilliseconds(clock->now() - start)));
}

// Works on a copy of the library, so the removal does not depend on the coordinator; if that is
// gone afterwards, just the log line is left out.
QCoro::Task<> EditorCoordinator::removeAllDocuments()
{
    QPointer<EditorCoordinator> self(this);
    DocumentLibrary documents = *library;
    auto task = documents.removeAll();
    const qint64 removed = co_await task;
    if (self)
        log(QStringLiteral("Documents: all %1 removed from Settings").arg(removed));
}

// ---- errors ----

void EditorCoordinator::presentError(const QString& title, const std::exception_ptr& error)
{
    // The log keeps the detailed wording of the error, while the alert shows the one meant for
    // users.
    Log::capture().error(QStringLiteral("Editor: %1: %2").arg(title, Async::errorText(error)));
    m_env.alert(title, FailureText::userMessage(error));
}

// ---- copy, save, pin ----

QCoro::Task<bool> EditorCoordinator::copyOutput(QImage image, double scale)
{
    QPointer<EditorCoordinator> self(this);
    if (!output)
        co_return false;
    // False comes back in two ways: copyPNG reports it, and no alert appears here, or it throws,
    // and the error is shown while copied keeps this value.
    bool copied = false;
    std::exception_ptr failure;
    try {
        auto task = output->copyPNG(std::move(image), scale);
        copied = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure)
        presentError(CaptureOutput::failureTitle(CaptureOutput::Step::copy), failure);
    co_return copied;
}

// Writes the edited picture, alone or with its document, and returns where they went. No result
// means that the save failed, that there is no output to write through, or that the coordinator is
// gone.
QCoro::Task<std::optional<EditorSaveResult>> EditorCoordinator::saveOutput(EditorOutput edited)
{
    QPointer<EditorCoordinator> self(this);
    const QPointer<CaptureOutput> route = output;
    if (!route)
        co_return std::nullopt;
    // Read once, so a setting changed while the files are written cannot mix two choices in one
    // save.
    const CapturePreferences preferences = route->preferences();
    std::exception_ptr failure;
    // The picture goes alone only if the setting is off and it has no document yet. One that has a
    // document gets a new one even with the setting off, or its annotations would no longer match
    // the image.
    if (!edited.documentURL && !preferences.saveEditableDocument) {
        CaptureOutput::Written written;
        try {
            auto task = route->writeEditedImage(edited, preferences);
            written = co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return std::nullopt;
        if (failure) {
            presentError(CaptureOutput::failureTitle(CaptureOutput::Step::save), failure);
            co_return std::nullopt;
        }
        logWritten(written);
        co_return EditorSaveResult { written.file, std::nullopt, true };
    }
    // Image and document go together or not at all: an image that already holds the changes while its document
    // is lost would give them up for good at the next "Don't Save".
    std::pair<DocumentLibrary::SavedImage, CaptureOutput::Written> saved;
    // The alert names the step that failed: the document, unless the error arrives as one of the
    // two types that stand for the image not being written or put in place.
    CaptureOutput::Step failedStep = CaptureOutput::Step::document;
    try {
        auto task = route->writeEditedImageWithDocument(edited, preferences, *library);
        saved = co_await task;
    } catch (const CaptureOutput::ImageFailure& imageFailure) {
        failure = imageFailure.error;
        failedStep = CaptureOutput::Step::save;
    } catch (const DocumentLibrary::PlacementFailed& placing) {
        failure = std::make_exception_ptr(placing.error);
        failedStep = CaptureOutput::Step::save;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    if (failure) {
        presentError(CaptureOutput::failureTitle(failedStep), failure);
        co_return std::nullopt;
    }
    logWritten(saved.second);
    if (edited.documentURL) {
        // Removed only while no image links to it: a copy of the image made with its attributes still does.
        DocumentLibrary documents = *library;
        // Reached after the new pair is in place; a failed save has returned above and leaves the
        // old document untouched.
        auto removeTask = documents.remove(*edited.documentURL);
        co_await removeTask;
        if (!self)
            co_return std::nullopt;
    }
    log(QStringLiteral("Editor %1 its document (%2 annotation(s))")
            .arg(edited.documentURL ? QStringLiteral("replaced") : QStringLiteral("created"))
            .arg(edited.document.annotations.size()));
    // Both locations go back to the editor, since the old document may just have been removed and
    // a later save has to name the new one.
    co_return EditorSaveResult { saved.first.image, saved.first.package, true };
}

void EditorCoordinator::logWritten(const CaptureOutput::Written& written)
{
    if (written.replaced)
        log(QStringLiteral("Editor saved over its image (%1, %2 bytes)").arg(written.format.rawValue()).arg(written.size));
    else
        log(QStringLiteral("Editor saved a new file (%1, %2 bytes)").arg(written.format.rawValue()).arg(written.size));
}

void EditorCoordinator::pinOutput(const EditorOutput& output, const QRectF& frame)
{
    if (pins) {
        PinContent content;
        content.image = output.image;
        content.scale = output.scale;
        content.transparent = output.transparent;
        // The editor's frame is in global display space (y down); the pins place themselves in screen space (y up).
        const QPointF centre = Screen::ScreenCoordinates::toScreenSpace(Screen::ScreenCoordinates::fromGlobal(frame.center()));
        // A single point survives the flip of the y axis unchanged in meaning, whereas a
        // rectangle's top corner would turn into its bottom one; the frame's centre therefore says
        // where the pin goes.
        pins->pin(content, std::nullopt, centre);
    }
    log(QStringLiteral("Editor pinned its image (%1 annotation(s))").arg(output.document.annotations.size()));
}

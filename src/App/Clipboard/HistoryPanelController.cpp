/*
 * Runs the clipboard history from opening to paste: keys become commands, searches and previews
 * load in coroutines, and a chosen entry is copied back and then pasted. Each search and each
 * preview load takes a new generation number, and an answer whose number is no longer the latest
 * is dropped. A changed query or filter marks the results outdated, and commands that need results
 * queue until `applyResults` brings new ones. The coroutines hold a `QPointer` to the controller
 * and test it after waiting, since the controller may be gone by then.
 */
#include "App/Clipboard/HistoryPanelController.h"

#include "App/Clipboard/HistoryPanel.h"
#include "App/Clipboard/HistoryRowText.h"
#include "App/Common/DiagnosticsModel.h"
#include "App/Common/OutOfSight.h"
#include "ClipboardKit/PasteKeystroke.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeyTable.h"
#include "Platform/Panels/BackingStore.h"
#include "Platform/Panels/FloatingWindows.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <qcorotimer.h>

#include <chrono>

namespace {

// Log lines name an entry by its kind, not by its content.
const char* kindName(ClipboardKind kind)
{
    switch (kind) {
    case ClipboardKind::text:
        return "text";
    case ClipboardKind::richText:
        return "richText";
    case ClipboardKind::image:
        return "image";
    case ClipboardKind::files:
        return "files";
    }
    return "text";
}

// The number is the position in the results counted from zero, so `pasteNumber(0)` is the first
// row.
QString commandName(const ClipboardPanelCommand& command)
{
    switch (command.kind) {
    case ClipboardPanelCommand::pasteNumber:
        return QStringLiteral("pasteNumber(%1)").arg(command.number);
    case ClipboardPanelCommand::moveUp:
        return QStringLiteral("moveUp");
    case ClipboardPanelCommand::moveDown:
        return QStringLiteral("moveDown");
    case ClipboardPanelCommand::moveToFirst:
        return QStringLiteral("moveToFirst");
    case ClipboardPanelCommand::moveToLast:
        return QStringLiteral("moveToLast");
    case ClipboardPanelCommand::paste:
        return QStringLiteral("paste");
    case ClipboardPanelCommand::copy:
        return QStringLiteral("copy");
    case ClipboardPanelCommand::pastePlainText:
        return QStringLiteral("pastePlainText");
    case ClipboardPanelCommand::deleteEntry:
        return QStringLiteral("delete");
    case ClipboardPanelCommand::preview:
        return QStringLiteral("preview");
    case ClipboardPanelCommand::nextFilter:
        return QStringLiteral("nextFilter");
    case ClipboardPanelCommand::previousFilter:
        return QStringLiteral("previousFilter");
    case ClipboardPanelCommand::close:
        return QStringLiteral("close");
    }
    return QString();
}

const char* copyResultName(ClipboardHistory::CopyResult result)
{
    switch (result) {
    case ClipboardHistory::CopyResult::copied:
        return "copied";
    case ClipboardHistory::CopyResult::filesMissing:
        return "filesMissing";
    case ClipboardHistory::CopyResult::failed:
        return "failed";
    }
    return "failed";
}

const char* flag(bool value) { return value ? "true" : "false"; }

// Missing content has a kind of its own, so the preview still gets a size and is shown when
// nothing could be loaded.
HistoryGeometry::PreviewContentKind contentKind(const std::optional<ClipboardPreviewContent>& content)
{
    if (!content)
        return HistoryGeometry::PreviewContentKind::none;
    switch (content->kind()) {
    case ClipboardPreviewContent::Case::image:
        return HistoryGeometry::PreviewContentKind::image;
    case ClipboardPreviewContent::Case::text:
        return HistoryGeometry::PreviewContentKind::text;
    case ClipboardPreviewContent::Case::files:
        return HistoryGeometry::PreviewContentKind::files;
    }
    return HistoryGeometry::PreviewContentKind::none;
}

// Saved frames and the `HistoryGeometry` calculations use screen space, while widgets use Qt's
// coordinates. This function and `setScreenFrame` convert between the two; mixing them would
// misplace the windows.
QRectF screenFrame(const QWidget* window)
{
    return Screen::ScreenCoordinates::toScreenSpace(QRectF(window->geometry()));
}

void setScreenFrame(QWidget* window, const QRectF& frame)
{
    window->setGeometry(Screen::ScreenCoordinates::fromScreenSpace(frame).toRect());
}

} // namespace

// The actions on the system (`paste`, `pasteAllowed`, `askForPermission`, `beep`,
// `pointerLocation`) are callable members with defaults, so an owner can replace them. The history
// is held by reference and must outlive the controller.
HistoryPanelController::HistoryPanelController(ClipboardHistory& history, DiagnosticsModel& diagnostics,
    QString frameAutosaveName, Defaults::UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , paste(&PasteKeystroke::paste)
    , pasteAllowed(&PasteKeystroke::isTrusted)
    , askForPermission(&PasteKeystroke::requestTrust)
    , beep(&QApplication::beep)
    , pointerLocation([]() -> std::optional<QPointF> {
        return Screen::ScreenCoordinates::toGlobal(QPointF(QCursor::pos()));
    })
    , m_history(history)
    , m_diagnostics(diagnostics)
    , m_frameAutosaveName(std::move(frameAutosaveName))
    , m_defaults(defaults)
    , m_index(std::make_unique<ClipboardSearchIndex>())
    , m_openedAt(QDateTime::fromMSecsSinceEpoch(0))
{
    // Every write of the settings reaches the disk before it returns; a drag reports a move per pointer motion.
    m_frameSaving.setSingleShot(true);
    m_frameSaving.setInterval(frameSavingPause);
    // Started only while the panel is open; closing stops it and saves at once.
    connect(&m_frameSaving, &QTimer::timeout, this, &HistoryPanelController::saveFrame);
    // The watch of the history: only an open panel follows it, keeping the user's place.
    connect(&m_history, &ClipboardHistory::entriesChanged, this, [this]() {
        if (m_isOpen)
            refresh(false);
    });
}

HistoryPanelController::~HistoryPanelController()
{
    // A running timer means the last move is not saved yet. This must come before the panel is
    // deleted, because `saveFrame` reads its geometry.
    if (m_frameSaving.isActive())
        saveFrame();
    // Neither window has a parent widget that would delete it.
    delete m_previewPanel;
    delete m_panel;
}

void HistoryPanelController::log(const QString& message) const
{
    m_diagnostics.log(QStringLiteral("History panel: ") + message);
}

// Empty both when nothing is selected and when the selected entry is no longer among the results;
// `applyResults` relies on the second case to pick a neighbour.
std::optional<ClipboardSearchResult> HistoryPanelController::selectedResult() const
{
    if (!m_selection)
        return std::nullopt;
    for (const ClipboardSearchResult& result : m_results)
        if (result.entry.id == *m_selection)
            return result;
    return std::nullopt;
}

// An unchanged text ends here, so a field that writes back what `queryChanged` told it starts no
// second search.
void HistoryPanelController::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    refresh(true);
}

void HistoryPanelController::setFilter(ClipboardFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
    refresh(true);
}

// Builds the panel once; later calls return at once. `makeContent` therefore has to be set before
// the first opening or prewarming, as it is not asked again.
void HistoryPanelController::makePanel()
{
    if (m_panel)
        return;
    m_panel = new HistoryPanel(420, 480);
    QPointer<HistoryPanelController> self(this);
    m_panel->onKey = [self](QKeyEvent* event) { return self && self->handleKey(event); };
    m_panel->onResignKey = [self]() {
        if (!self)
            return;
        // The preview never takes the keyboard on purpose; where a platform hands it over anyway, it goes back.
        if (self->m_previewPanel && QApplication::activeWindow() == self->m_previewPanel) {
            self->m_panel->activateWindow();
            return;
        }
        self->close(QString::fromLatin1(closeReasonResigned));
    };
    m_panel->onFrameChange = [self]() {
        if (!self || !self->m_isOpen)
            return;
        // Starting a running timer begins its pause anew, so a drag is saved once, after the panel
        // has come to rest.
        self->m_frameSaving.start();
        // The preview stays beside the panel as the panel moves or is resized.
        self->placePreview();
    };
    m_panel->onPainted = [self]() {
        // `show` raises the flag and the first visible paint lowers it before queueing the work,
        // so later repaints of the same opening queue nothing more.
        if (!self || !self->m_foldsAfterFrame || !self->m_panel->isVisible())
            return;
        self->m_foldsAfterFrame = false;
        // Run once the frame being drawn has gone out.
        QTimer::singleShot(0, self, [self]() {
            if (self)
                Async::spawn(Log::app(), QStringLiteral("History index refresh"),
                    self->m_index->refresh(self->m_history.entries()));
        });
    };
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (makeContent)
        layout->addWidget(makeContent(*this));
    restoreFrame();
}

// Puts the panel where it was saved, or in the middle of the primary screen when the saved text is
// missing or unusable. "100 50 420 480" is accepted; "100 50 300 480" is not, as 300 is below the
// minimum width of 320.
void HistoryPanelController::restoreFrame()
{
    // Saved as "x y width height" in screen space.
    const std::optional<QString> saved = m_defaults.string(m_frameAutosaveName);
    if (saved) {
        const QStringList parts = saved->split(u' ');
        bool ok = parts.size() == 4;
        double values[4] = {};
        for (int i = 0; ok && i < 4; ++i)
            values[i] = parts[i].toDouble(&ok);
        // Width and height need no finite check of their own: a NaN fails the comparison with the
        // minimum, and an infinity fails the upper bound.
        if (ok && qIsFinite(values[0]) && qIsFinite(values[1]) && values[2] >= HistoryPanel::minimumWidth
            && values[3] >= HistoryPanel::minimumHeight && values[2] < 1e5 && values[3] < 1e5
            && qAbs(values[0]) < 1e6 && qAbs(values[1]) < 1e6) {
            setScreenFrame(m_panel, QRectF(values[0], values[1], values[2], values[3]));
            return;
        }
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_panel->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_panel->setGeometry(frame);
    }
}

void HistoryPanelController::saveFrame()
{
    if (!m_panel)
        return;
    const QRectF frame = screenFrame(m_panel);
    m_defaults.set(m_frameAutosaveName,
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

// Screens can change between two openings, so the frame is checked at each `show`. Needs the panel
// to exist; no returned frame means it stays where it is.
void HistoryPanelController::keepPanelOnScreen()
{
    const std::optional<QRectF> frame = HistoryGeometry::keepOnScreen(
        screenFrame(m_panel), HistoryGeometry::currentScreens(), HistoryGeometry::currentMainScreen());
    if (frame)
        setScreenFrame(m_panel, *frame);
}

// Opens the panel with an empty query, every type and the first entry selected. Called on an open
// panel, it resets and raises it in the same way, but `isOpenChanged` is not emitted again.
void HistoryPanelController::show()
{
    // Read before the panel takes the focus. On a repeated `show` the first answer is kept, since
    // the window in front may by then be the panel itself.
    if (workspace && !m_isOpen)
        m_frontAtShow = workspace->frontmostApplication();
    makePanel();
    // Back to no query in every type, without the search a change of either starts: the opening's own results below
    // are that search's answer, and the search would fold the whole history beside the first frame.
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged();
    }
    if (m_filter != ClipboardFilter::all) {
        m_filter = ClipboardFilter::all;
        Q_EMIT filterChanged();
    }
    hidePreview();
    // Asked again at each opening because the permission can change while the application runs.
    setCanPaste(pasteAllowed());
    keepPanelOnScreen();
    const bool wasOpen = m_isOpen;
    m_isOpen = true;
    m_openedAt = QDateTime::currentDateTimeUtc();
    m_typedKeys = 0;
    // Remembered so that a pointer already resting over the list does not select a row by `hover`
    // until it moves.
    m_lastMouse = pointerLocation();
    if (!wasOpen)
        Q_EMIT isOpenChanged(true);
    // An opening searches for nothing in every type, which is every entry in order: known without the index, so the
    // first frame already has the rows (a search on a worker took a frame or more, the first opening showed
    // "No results" meanwhile, later ones the rows of the last opening). Searches still running from before are moot.
    ++m_searchGeneration;
    // Makes `applyResults` select the first row instead of keeping the last opening's selection;
    // it lowers the flag again within the call below.
    m_resultsOutdated = true;
    applyResults(ClipboardSearchIndex::everyEntry(m_history.entries(), m_filter));
    // Every entry the index has not folded yet (all of them at the first opening) is folded once the panel has
    // drawn its first frame, ready for the first key typed: folding beside that frame held it up.
    m_foldsAfterFrame = true;

    m_panel->show();
    m_panel->raise();
    // Without a time from the user's action 0 is passed; if this kind of activation fails, the
    // ordinary request follows.
    const quint32 time = userActionTime ? userActionTime() : 0;
    if (!Panels::activateAsUserAction(m_panel->windowHandle(), time))
        m_panel->activateWindow();
    // Made while the window manager maps the panel rather than in the middle of its first frame: the threads that
    // paint its scroll bar, the formatter of its rows' times, whose first making loads much of the locale library
    // (milliseconds, and megabytes from then on: so not in the warm-up before any opening), and (below, once its
    // layout is done) the buffer its frames are drawn into.
    startPaintThreads();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    HistoryRowText::relativeTime(now, now);
    if (m_panel->layout())
        m_panel->layout()->activate();
    if (searchField)
        searchField->setFocus(Qt::OtherFocusReason);
    Panels::prepareBackingStore(m_panel->backingStore(), m_panel->size());

    const qsizetype n = m_history.entries().size();
    log(QStringLiteral("opened at the saved position, %1 entr%2; key %3, Vantorelle active %4, in front %5, paste %6")
            .arg(n)
            .arg(n == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
            .arg(QLatin1String(flag(m_panel->isActiveWindow())))
            .arg(QLatin1String(flag(isActiveApp())))
            .arg(frontBundleID())
            .arg(m_canPaste ? QStringLiteral("allowed") : QStringLiteral("not allowed")));
}

// Ends the opening: stops what is still running or waiting, saves the frame, hides the windows and
// hands the focus back. The reason goes to the log and also decides about the focus.
void HistoryPanelController::close(const QString& reason)
{
    if (!m_isOpen)
        return;
    // Lowered before anything is hidden: hiding can deactivate the panel, whose `onResignKey`
    // calls `close` again, and that second call must return at the check above.
    m_isOpen = false;
    Q_EMIT isOpenChanged(false);
    hidePreview();
    // Searches still running now carry an old number, so their answers are dropped. The waiting
    // commands go too: a Return typed just before closing must not paste afterwards.
    ++m_searchGeneration;
    m_resultsOutdated = false;
    m_waitingCommands.clear();
    if (m_panel) {
        m_frameSaving.stop();
        saveFrame();
        m_panel->hide();
    }
    m_history.panelClosed();
    // On X11 the panel took the focus from the window in front: it goes back there, unless another window has
    // just taken it on purpose.
    if (workspace && m_frontAtShow && reason != QLatin1String(closeReasonResigned))
        workspace->activate(*m_frontAtShow);
    m_frontAtShow.reset();
    const double seconds = double(m_openedAt.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    log(QStringLiteral("closed (%1) after %2 s, %3 key(s) typed in the search")
            .arg(reason)
            .arg(QString::asprintf("%.1f", seconds))
            .arg(m_typedKeys));
}

// Builds the panel and draws it out of sight ahead of the first opening. An existing panel has
// been through this or an opening already, so only the flag is set.
void HistoryPanelController::prewarm()
{
    if (!m_panel) {
        makePanel();
        // The window itself too: made now, only mapped at the opening.
        m_panel->winId();
        drawOutOfSight(*m_panel);
    }
    m_prewarmed = true;
}

// Typing "ab" may start search 5 for "a" and search 6 for "ab". If 5 answers last, it finds the
// counter at 6 and is dropped, so the rows match the text whatever the order of the answers.
void HistoryPanelController::refresh(bool resetSelection)
{
    // A newer search replaces a running one; a query or filter change still waiting resets the selection then.
    m_resultsOutdated = m_resultsOutdated || resetSelection;
    const quint64 generation = ++m_searchGeneration;
    Async::spawn(Log::app(), QStringLiteral("History search"),
        refreshTask(ClipboardSearch(m_query), m_history.entries(), m_filter, generation));
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle across the `co_await`.
QCoro::Task<> HistoryPanelController::refreshTask(
    ClipboardSearch search, QList<ClipboardEntry> entries, ClipboardFilter filter, quint64 generation)
{
    QPointer<HistoryPanelController> self(this);
    ++m_runningSearches;
    // Runs at each way out, including the early `co_return` for an outdated answer, so the count
    // of running searches comes back down.
    const auto done = qScopeGuard([self]() {
        if (self)
            --self->m_runningSearches;
    });
    QList<ClipboardSearchResult> results;
    bool failed = false;
    try {
        auto searching = m_index->search(std::move(search), std::move(entries), filter);
        results = co_await searching;
    } catch (const std::exception& error) {
        failed = true;
        Log::app().error(QStringLiteral("History search failed: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    if (!self || generation != m_searchGeneration)
        co_return;
    // A failed search shows nothing rather than another query's results, and lets waiting keys act (and beep).
    applyResults(failed ? QList<ClipboardSearchResult>() : std::move(results));
}

// Takes in new results, then settles the selection, the preview and the waiting commands, in that
// order. The selection goes to the first row after a query or filter change; otherwise it stays on
// its entry, or on its position when the entry is gone.
void HistoryPanelController::applyResults(QList<ClipboardSearchResult> results)
{
    const bool resetSelection = m_resultsOutdated;
    m_resultsOutdated = false;
    // Has to be read before `setResults` replaces the list in which the selected entry is looked
    // up.
    const qsizetype oldPosition = selectedPosition();
    setResults(std::move(results));
    std::optional<QUuid> selection;
    if (resetSelection || !m_selection) {
        if (!m_results.isEmpty())
            selection = m_results.first().entry.id;
    } else if (selectedResult()) {
        selection = m_selection;
    } else if (!m_results.isEmpty()) {
        // With row 3 of rows 0 to 4 deleted, min(3, 3) selects the entry that followed it. With
        // row 4 deleted, min(4, 3) selects the new last row.
        selection = m_results.at(std::min(oldPosition, m_results.size() - 1)).entry.id;
    }
    setSelection(selection);
    updatePreview();
    // Last, because the commands act on the selection just set and may close the panel or start
    // another search.
    performWaiting();
}

// Also 0 when nothing is selected or the entry is missing; `selectedResult` tells those cases
// apart.
qsizetype HistoryPanelController::selectedPosition() const
{
    if (!m_selection)
        return 0;
    for (qsizetype i = 0; i < m_results.size(); ++i)
        if (m_results.at(i).entry.id == *m_selection)
            return i;
    return 0;
}

// This setter and the ones below emit only on a real change and after storing the value, so slots
// read the new state and a refresh with equal results disturbs no listener.
void HistoryPanelController::setResults(QList<ClipboardSearchResult> results)
{
    if (results == m_results)
        return;
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

void HistoryPanelController::setSelection(std::optional<QUuid> selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

void HistoryPanelController::setPreview(std::optional<ClipboardPreviewContent> preview)
{
    if (preview == m_preview)
        return;
    m_preview = std::move(preview);
    Q_EMIT previewChanged();
}

void HistoryPanelController::setPreviewShown(bool shown)
{
    if (shown == m_isPreviewShown)
        return;
    m_isPreviewShown = shown;
    Q_EMIT isPreviewShownChanged();
}

void HistoryPanelController::setCanPaste(bool canPaste)
{
    if (canPaste == m_canPaste)
        return;
    m_canPaste = canPaste;
    Q_EMIT canPasteChanged();
}

// True consumes the key. A key that is no command returns false and goes on to the focused widget;
// the log gets only the count of such keys. Whether the query is empty is passed along because it
// can decide if a key is a command.
bool HistoryPanelController::handleKey(QKeyEvent* event)
{
    const Input::KeyPress press = Input::keyPress(*event);
    const std::optional<ClipboardPanelCommand> command = ClipboardPanelKeys::command(
        quint16(press.keyCode), press.modifierFlags, press.characters, m_query.isEmpty());
    if (!command) {
        ++m_typedKeys;
        return false;
    }
    log(QStringLiteral("key: ") + commandName(*command));
    perform(*command);
    return true;
}

void HistoryPanelController::perform(const ClipboardPanelCommand& command)
{
    // Keys typed faster than the search act on what was typed: Return right after a word pastes that word's
    // first match, not the entry that was first before it. Filter changes and Escape need no results; they only
    // keep their place behind commands already waiting.
    const bool needsResults = command.kind != ClipboardPanelCommand::nextFilter
        && command.kind != ClipboardPanelCommand::previousFilter && command.kind != ClipboardPanelCommand::close;
    // After "ab" and Return the results are outdated, so the paste is queued. Escape on an empty
    // queue runs at once, but behind that paste it waits, so commands keep the order in which they
    // were typed.
    if (m_waitingCommands.isEmpty() && (!m_resultsOutdated || !needsResults)) {
        performNow(command);
        return;
    }
    m_waitingCommands.append(command);
    // Does nothing while the results are outdated; `applyResults` calls it again when they arrive.
    performWaiting();
}

// Each command leaves the queue before it runs, since running it may clear the queue through
// `close`. Both conditions are tested again after each one.
void HistoryPanelController::performWaiting()
{
    // A command may change the filter (the results are outdated again) or close the panel (nothing is left).
    while (!m_waitingCommands.isEmpty() && !m_resultsOutdated)
        performNow(m_waitingCommands.takeFirst());
}

void HistoryPanelController::performNow(const ClipboardPanelCommand& command)
{
    switch (command.kind) {
    case ClipboardPanelCommand::pasteNumber:
        // Number 8 with five results chooses nothing: `choose` beeps and the panel stays open.
        if (command.number >= 0 && command.number < m_results.size())
            choose(m_results.at(command.number), HistoryChoice::paste);
        else
            choose(std::nullopt, HistoryChoice::paste);
        break;
    case ClipboardPanelCommand::moveUp:
        move(-1);
        break;
    case ClipboardPanelCommand::moveDown:
        move(1);
        break;
    case ClipboardPanelCommand::moveToFirst:
        if (!m_results.isEmpty())
            selectByKeyboard(m_results.first());
        break;
    case ClipboardPanelCommand::moveToLast:
        if (!m_results.isEmpty())
            selectByKeyboard(m_results.last());
        break;
    case ClipboardPanelCommand::paste:
        choose(selectedResult(), HistoryChoice::paste);
        break;
    case ClipboardPanelCommand::copy:
        choose(selectedResult(), HistoryChoice::copy);
        break;
    case ClipboardPanelCommand::pastePlainText:
        choose(selectedResult(), HistoryChoice::pastePlainText);
        break;
    case ClipboardPanelCommand::deleteEntry:
        deleteSelected();
        break;
    case ClipboardPanelCommand::preview:
        if (m_isPreviewShown)
            hidePreview();
        else
            showPreview();
        break;
    case ClipboardPanelCommand::nextFilter:
        cycleFilter(1);
        break;
    case ClipboardPanelCommand::previousFilter:
        cycleFilter(-1);
        break;
    case ClipboardPanelCommand::close:
        // Escape works in two steps: the first press closes a shown preview, the next one the
        // panel.
        if (m_isPreviewShown)
            hidePreview();
        else
            close(QString::fromLatin1(closeReasonEscape));
        break;
    }
}

// Stops at both ends instead of wrapping: with five results, 4 + 1 is held at 4 and 0 - 1 at 0.
void HistoryPanelController::move(int step)
{
    if (m_results.isEmpty())
        return;
    const qsizetype position = std::clamp(selectedPosition() + step, qsizetype(0), m_results.size() - 1);
    selectByKeyboard(m_results.at(position));
}

// The counter rises even when the selection stays the same, and `hover` leaves it alone, so
// listeners can tell keyboard selections from those made with the pointer.
void HistoryPanelController::selectByKeyboard(const ClipboardSearchResult& result)
{
    setSelection(result.entry.id);
    ++m_keyboardMoves;
    Q_EMIT keyboardMovesChanged();
    updatePreview();
}

// Rows scrolling under a resting pointer cause hover events too. Only a changed pointer position
// counts, or those events would take the selection away from the keyboard. Two unknown positions
// are equal and are ignored as well.
void HistoryPanelController::hover(const QUuid& entryID)
{
    const std::optional<QPointF> location = pointerLocation();
    if (location == m_lastMouse)
        return;
    m_lastMouse = location;
    if (m_selection == entryID)
        return;
    setSelection(entryID);
    updatePreview();
}

// Adding 4 keeps the remainder from going negative: from position 0 a step of -1 gives 3 % 4 = 3,
// and from 3 a step of 1 gives 8 % 4 = 0. The 4 has to match the number of filters in `allCases`.
void HistoryPanelController::cycleFilter(int step)
{
    const QList<ClipboardFilter> filters = ClipboardFilter::allCases();
    const qsizetype position = filters.indexOf(m_filter);
    setFilter(filters.at((position + step + 4) % 4));
}

void HistoryPanelController::choose(const std::optional<ClipboardSearchResult>& result, HistoryChoice choice)
{
    if (!result) {
        beep();
        log(QStringLiteral("chose nothing: no entry selected"));
        return;
    }
    // Closed before the copying starts, so the window in front at the opening can take the focus
    // back before the keystroke is sent.
    close(QString::fromLatin1(closeReasonChosen));
    Async::spawn(Log::app(), QStringLiteral("Choosing a history entry"), chooseTask(result->entry, choice));
}

// Copies the entry back first and pastes only afterwards, so when pasting is not allowed the entry
// is still on the clipboard for the user to paste. The entry is taken by value because the results
// may change meanwhile.
QCoro::Task<> HistoryPanelController::chooseTask(ClipboardEntry entry, HistoryChoice choice)
{
    QPointer<HistoryPanelController> self(this);
    ++m_runningChoices;
    const auto done = qScopeGuard([self]() {
        if (self)
            --self->m_runningChoices;
    });
    auto copying = m_history.copyBack(entry, choice == HistoryChoice::pastePlainText);
    const ClipboardHistory::CopyResult result = co_await copying;
    if (!self)
        co_return;
    // The panel is closed by now, so the beep is the only sign of the failure outside the log.
    if (result != ClipboardHistory::CopyResult::copied) {
        beep();
        log(QStringLiteral("chose an entry (%1) that couldn't be copied: %2")
                .arg(QLatin1String(kindName(entry.kind)), QLatin1String(copyResultName(result))));
        co_return;
    }
    QString description = QLatin1String(kindName(entry.kind));
    if (choice == HistoryChoice::pastePlainText)
        description += QStringLiteral(", as plain text");
    if (choice == HistoryChoice::copy) {
        log(QStringLiteral("copied an entry (%1)").arg(description));
        co_return;
    }
    // Asked afresh rather than read from `m_canPaste`, which holds the answer from the opening.
    if (!pasteAllowed()) {
        log(QStringLiteral("copied an entry (%1); not pasted, Accessibility isn't allowed").arg(description));
        // The permission is asked for once and that is remembered in the settings; a missing value
        // counts as not asked yet.
        if (m_defaults.boolean(QString::fromLatin1(askedForPasteKey)) != true) {
            m_defaults.set(QString::fromLatin1(askedForPasteKey), true);
            askForPermission();
        }
        co_return;
    }
    // The window given the focus back at closing needs a moment before it takes keys.
    if (clock) {
        // A clock that was set replaces the real timer for this wait.
        auto waiting = clock->sleep(std::chrono::milliseconds(80));
        co_await waiting;
    } else {
        auto waiting = QCoro::sleepFor(std::chrono::milliseconds(80));
        co_await waiting;
    }
    if (!self)
        co_return;
    // Read before the keystroke goes out, so the log tells what was active at that moment.
    const bool active = isActiveApp();
    const bool sent = paste();
    log(QStringLiteral("pasted an entry (%1) into %2, Vantorelle active %3: Ctrl+V %4")
            .arg(description, frontBundleID(), QLatin1String(flag(active)),
                sent ? QStringLiteral("sent") : QStringLiteral("not sent")));
}

// Leaves `m_results` alone: the list follows through the history's `entriesChanged`, whose
// `refresh(false)` moves the selection to a neighbour.
void HistoryPanelController::deleteSelected()
{
    const std::optional<ClipboardSearchResult> selected = selectedResult();
    if (!selected) {
        beep();
        return;
    }
    m_history.deleteEntry(selected->entry);
    log(QStringLiteral("deleted an entry (%1)").arg(QLatin1String(kindName(selected->entry.kind))));
}

// Prepares the preview window and starts loading, but does not show it: `loadPreviewTask` does
// that once the content has arrived and its size is known.
void HistoryPanelController::showPreview()
{
    const std::optional<ClipboardSearchResult> selected = selectedResult();
    if (!selected || !m_panel) {
        beep();
        return;
    }
    // Has to be raised before the loading starts, because `loadPreviewTask` drops its content
    // while the flag is down.
    setPreviewShown(true);
    if (!m_previewPanel) {
        m_previewPanel = new HistoryPreviewPanel();
        auto* layout = new QVBoxLayout(m_previewPanel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (makePreviewContent)
            layout->addWidget(makePreviewContent(*this));
    }
    // Kept above the history panel by the window manager while both show.
    m_previewPanel->winId();
    // Both native windows must exist before their handles can be linked.
    m_panel->winId();
    if (m_previewPanel->windowHandle() && m_panel->windowHandle())
        m_previewPanel->windowHandle()->setTransientParent(m_panel->windowHandle());
    loadPreview(selected->entry);
    log(QStringLiteral("preview shown (%1)").arg(QLatin1String(kindName(selected->entry.kind))));
}

void HistoryPanelController::hidePreview()
{
    if (!m_isPreviewShown)
        return;
    setPreviewShown(false);
    // Outdates a load still running, which would otherwise bring the preview back after it was
    // hidden.
    ++m_previewGeneration;
    setPreview(std::nullopt);
    m_previewSize.reset();
    if (m_previewPanel)
        m_previewPanel->hide();
}

// Follows each change of selection while the preview is shown; when no entry is left to show, the
// preview closes.
void HistoryPanelController::updatePreview()
{
    if (!m_isPreviewShown)
        return;
    const std::optional<ClipboardSearchResult> selected = selectedResult();
    if (!selected) {
        hidePreview();
        return;
    }
    loadPreview(selected->entry);
}

void HistoryPanelController::loadPreview(const ClipboardEntry& entry)
{
    const quint64 generation = ++m_previewGeneration;
    Async::spawn(Log::app(), QStringLiteral("History preview"), loadPreviewTask(entry, generation));
}

// The content shown before stays until the new one has arrived. With the down key held, several
// loads may run at once, and only the one started last is shown.
QCoro::Task<> HistoryPanelController::loadPreviewTask(ClipboardEntry entry, quint64 generation)
{
    QPointer<HistoryPanelController> self(this);
    auto loading = m_history.preview(entry);
    std::optional<ClipboardPreviewContent> content = co_await loading;
    if (!self || generation != m_previewGeneration || !m_isPreviewShown)
        co_return;
    const HistoryGeometry::PreviewContentKind kind = contentKind(content);
    setPreview(std::move(content));
    if (m_panel && m_previewPanel) {
        // Size, then place, then show: `placePreview` does nothing without a size, and showing
        // first would let the window appear in the wrong spot.
        m_previewSize = HistoryGeometry::previewSize(kind, entry);
        placePreview();
        m_previewPanel->show();
        m_previewPanel->raise();
    }
}

// Called for new content and for each reported move or resize of the panel. Until the first
// content has set a size it returns without effect.
void HistoryPanelController::placePreview()
{
    if (!m_isPreviewShown || !m_panel || !m_previewPanel || !m_previewSize)
        return;
    setScreenFrame(m_previewPanel,
        HistoryGeometry::placePreview(screenFrame(m_panel), *m_previewSize, HistoryGeometry::currentScreens(),
            HistoryGeometry::currentMainScreen()));
}

bool HistoryPanelController::isActiveApp() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// For the log only; "?" stands for no workspace, no application in front or an empty identifier.
QString HistoryPanelController::frontBundleID() const
{
    if (workspace) {
        if (const std::optional<Workspace::RunningApplication> front = workspace->frontmostApplication()) {
            const QString id = front->bundleIdentifier();
            if (!id.isEmpty())
                return id;
        }
    }
    return QStringLiteral("?");
}

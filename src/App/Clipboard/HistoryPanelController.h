#pragma once

#include "App/Clipboard/HistoryGeometry.h"
#include "App/Clipboard/HistoryPanel.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardSearch.h"
#include "ClipboardKit/ClipboardPanelKeys.h"
#include "Platform/Workspace/Workspace.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DiagnosticsModel;
class QKeyEvent;
class QLineEdit;

namespace Async {
class Clock;
}
namespace Defaults {
class UserDefaults;
}

/// Owns the floating clipboard history panel: opens and closes it, keeps the search, the filter, the results and
/// the selection, turns the panel's keys into commands, copies a chosen entry back and pastes it into the window
/// that was in front, deletes entries and shows the preview beside the panel. One long-lived object, made by the
/// composition root; GUI thread only. Each of the first nine properties signals its change, and only a real one.
class HistoryPanelController : public QObject {
    Q_OBJECT
public:
    HistoryPanelController(ClipboardHistory& history, DiagnosticsModel& diagnostics, QString frameAutosaveName,
        Defaults::UserDefaults& defaults, QObject* parent = nullptr);
    ~HistoryPanelController() override;

    ClipboardHistory& history() const { return m_history; }
    DiagnosticsModel& diagnostics() const { return m_diagnostics; }
    const QString& frameAutosaveName() const { return m_frameAutosaveName; }

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    ClipboardFilter filter() const { return m_filter; }
    void setFilter(ClipboardFilter filter);
    const QList<ClipboardSearchResult>& results() const { return m_results; }
    const std::optional<QUuid>& selection() const { return m_selection; }
    const std::optional<ClipboardPreviewContent>& preview() const { return m_preview; }
    bool isPreviewShown() const { return m_isPreviewShown; }
    bool canPaste() const { return m_canPaste; }
    bool isOpen() const { return m_isOpen; }
    int keyboardMoves() const { return m_keyboardMoves; }
    int typedKeys() const { return m_typedKeys; }

    /// The selected entry's result; none when nothing is selected or it is not among the results.
    std::optional<ClipboardSearchResult> selectedResult() const;

    /// Opens (or re-opens) the panel with a fresh search.
    void show();
    /// Closes the panel when it is open; `reason` only goes into the log.
    void close(const QString& reason);
    /// Does ahead what the first opening would do while the user waits: makes the panel and draws it once where
    /// nobody sees it. Nothing once the panel exists. The search index is left for the opening to fill: an opening
    /// needs no search, and the folded texts would only take memory until then.
    void prewarm();
    /// The warm-up's work is done (or the panel was opened first).
    bool isPrewarmed() const { return m_prewarmed; }
    /// A key press in the panel; true when it was a command (consumed).
    bool handleKey(QKeyEvent* event);
    void perform(const ClipboardPanelCommand& command);
    /// Copies the result's entry back and, for the paste choices, pastes it; with no result, beeps.
    void choose(const std::optional<ClipboardSearchResult>& result, HistoryChoice choice);
    /// A row under the pointer: selects it only when the pointer really moved.
    void hover(const QUuid& entryID);
    void showPreview();
    void hidePreview();

    /// Made on the first opening and kept; null before.
    HistoryPanel* panel() const { return m_panel; }
    HistoryPreviewPanel* previewPanel() const { return m_previewPanel; }
    /// The history view's search field, focused when the panel opens.
    QPointer<QLineEdit> searchField;

    // Seams, set once by the composition root (tests replace them).
    /// Sends the paste keystroke; true when it was sent.
    std::function<bool()> paste;
    /// Whether pasting into other windows is possible.
    std::function<bool()> pasteAllowed;
    /// Asks for the permission to paste (on X11 it only logs what is missing).
    std::function<void()> askForPermission;
    std::function<void()> beep;
    /// The pointer in global display space; none when it cannot be read.
    std::function<std::optional<QPointF>()> pointerLocation;
    /// The window in front, given the focus back when the panel closes; none: nothing is noted or given back.
    Workspace::Workspace* workspace = nullptr;
    /// The X time of the key press that is opening the panel right now (the shortcut's); none or 0: not opened by
    /// a key press of ours, and the panel asks for the keyboard through Qt.
    std::function<quint32()> userActionTime;
    /// The clock of the wait before a paste; none: a plain timer.
    Async::Clock* clock = nullptr;
    /// Makes the history view inside a new panel; none: an empty panel (tests of the controller alone).
    std::function<QWidget*(HistoryPanelController&)> makeContent;
    /// Makes the preview view inside the preview panel.
    std::function<QWidget*(HistoryPanelController&)> makePreviewContent;

    /// A search or a chosen entry's copy and paste is still running.
    bool isBusy() const { return m_runningSearches > 0 || m_runningChoices > 0; }

    static constexpr auto closeReasonEscape = "Esc";
    static constexpr auto closeReasonChosen = "an entry was chosen";
    static constexpr auto closeReasonResigned = "another window took the keyboard";
    static constexpr auto closeReasonShortcut = "the shortcut";
    static constexpr auto closeReasonAsked = "asked";
    static constexpr auto askedForPasteKey = "historyAskedForPastePermission";
    /// How long the panel's frame must rest before it is saved (closing saves it at once).
    static constexpr std::chrono::milliseconds frameSavingPause { 400 };

Q_SIGNALS:
    void queryChanged();
    void filterChanged();
    void resultsChanged();
    void selectionChanged();
    void previewChanged();
    void isPreviewShownChanged();
    void canPasteChanged();
    void isOpenChanged(bool open);
    void keyboardMovesChanged();

private:
    void log(const QString& message) const;
    void makePanel();
    void restoreFrame();
    void saveFrame();
    void keepPanelOnScreen();
    void refresh(bool resetSelection);
    QCoro::Task<> refreshTask(ClipboardSearch search, QList<ClipboardEntry> entries, ClipboardFilter filter,
        quint64 generation);
    void applyResults(QList<ClipboardSearchResult> results);
    void performNow(const ClipboardPanelCommand& command);
    void performWaiting();
    void setResults(QList<ClipboardSearchResult> results);
    void setSelection(std::optional<QUuid> selection);
    void setPreview(std::optional<ClipboardPreviewContent> preview);
    void setPreviewShown(bool shown);
    void setCanPaste(bool canPaste);
    void move(int step);
    void selectByKeyboard(const ClipboardSearchResult& result);
    void cycleFilter(int step);
    void deleteSelected();
    void updatePreview();
    void loadPreview(const ClipboardEntry& entry);
    /// Puts the shown preview beside the panel where the panel is now.
    void placePreview();
    QCoro::Task<> loadPreviewTask(ClipboardEntry entry, quint64 generation);
    QCoro::Task<> chooseTask(ClipboardEntry entry, HistoryChoice choice);
    qsizetype selectedPosition() const;
    bool isActiveApp() const;
    QString frontBundleID() const;

    ClipboardHistory& m_history;
    DiagnosticsModel& m_diagnostics;
    QString m_frameAutosaveName;
    Defaults::UserDefaults& m_defaults;

    QString m_query;
    ClipboardFilter m_filter = ClipboardFilter::all;
    QList<ClipboardSearchResult> m_results;
    std::optional<QUuid> m_selection;
    std::optional<ClipboardPreviewContent> m_preview;
    bool m_isPreviewShown = false;
    bool m_canPaste = false;
    bool m_isOpen = false;
    int m_keyboardMoves = 0;

    QPointer<HistoryPanel> m_panel;
    /// Runs while the panel is being dragged or resized: the frame is written once the moves pause, not at each.
    QTimer m_frameSaving;
    bool m_prewarmed = false;
    /// The index folds what is new after the panel's next frame on screen.
    bool m_foldsAfterFrame = false;
    QPointer<HistoryPreviewPanel> m_previewPanel;
    /// The shown preview's size, kept for placing it again when the panel moves.
    std::optional<QSizeF> m_previewSize;
    std::unique_ptr<ClipboardSearchIndex> m_index;
    quint64 m_searchGeneration = 0;
    quint64 m_previewGeneration = 0;
    int m_runningSearches = 0;
    /// The shown results are those of an earlier query or filter until the running search lands.
    bool m_resultsOutdated = false;
    /// Commands given while the results were outdated, in order: they act on the results of what was typed.
    QList<ClipboardPanelCommand> m_waitingCommands;
    int m_runningChoices = 0;
    std::optional<QPointF> m_lastMouse;
    QDateTime m_openedAt;
    int m_typedKeys = 0;
    std::optional<Workspace::RunningApplication> m_frontAtShow;
};

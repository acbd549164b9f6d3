#pragma once

#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/EditorWindow/EditorInterface.h"
#include "ZevizuZur/EditorWindow/EditorToolsBar.h"
#include "ZevizuZur/EditorWindow/EditorView.h"
#include "ZevizuZur/EditorWindow/EditorWindow.h"

#include "Platform/Async/Cancellation.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <optional>

class EditorDefaultsStore;
class EditorModel;
class QKeyEvent;


namespace Async {
class Clock;
}

/// Owns one editor window: builds its model, canvas and views for one input, places and shows the window, keeps
/// the title and the edited mark up to date, turns the editor's commands into the app's copy, save and pin, asks
/// about unsaved changes on close and tells the app when the window has closed. GUI thread only.
///
/// The app keeps the controller; the controller keeps the window (hidden, not deleted, once closed), the model,
/// the canvas and the tools bar. Every callback it hands out holds it weakly.
class EditorWindowController : public QObject {
    Q_OBJECT
public:
    EditorWindowController(EditorInput input, EditorStrings strings, EditorActions actions,
        EditorDefaultsStore* defaultsStore, Async::Clock* clock = nullptr, QObject* parent = nullptr);
    ~EditorWindowController() override;

    EditorModel* model() const { return m_model; }
    const EditorInput& input() const { return m_input; }
    const EditorStrings& strings() const { return m_strings; }
    const EditorActions& actions() const { return m_actions; }
    EditorCanvasView* canvas() const { return m_canvas; }
    EditorWindow* window() const { return m_window; }
    EditorView* view() const { return m_view; }
    EditorToolsBar* toolsBar() const { return m_toolsBar; }

    const std::optional<QUrl>& fileURL() const { return m_fileURL; }
    const std::optional<QUrl>& documentURL() const { return m_documentURL; }
    bool isSaving() const { return m_isSaving; }
    /// How much the window grew when the background panel opened; 0 while the panel is hidden.
    double widenedForPanel() const { return m_widenedForPanel; }

    /// How the picture is prepared for the screen, for the app's log line about the new editor.
    QString screenConversion() const;
    /// Sizes, places and shows the window.
    void showWindow();
    /// Restores, raises and activates the window (the window manager may refuse the focus).
    void bringToFront();
    /// Whether the document differs from the one last saved; leaves a text edit open.
    bool hasUnsavedChanges() const;
    void perform(EditorCommand command);
    /// Pins the finished picture where the window is.
    void pin();
    /// Title, represented file and edited mark.
    void refreshWindowState();

    /// Renders the document over the picture away from the GUI thread; none when rendering gave no image.
    QCoro::Task<std::optional<EditorOutput>> makeOutput();
    QCoro::Task<bool> copy();
    QCoro::Task<bool> save();
    /// Shows a passing message for 1.2 s; a newer one replaces it and gets its own full time.
    void flash(const QString& message);
    /// The save question, as a window-modal box; nothing when one is already open.
    void askToSave();
    /// The question while it is open.
    QMessageBox* savePrompt() const { return m_savePrompt; }

    /// The window's own Ctrl shortcuts (undo, redo, save, copy, close, zoom); answers whether the key was one.
    bool handleKey(QKeyEvent& event);
    /// Shows or hides the background panel, widening the window for it and giving the width back.
    void toggleBackgroundPanel();

    /// The passing message's life.
    static constexpr std::chrono::milliseconds flashDuration { 1200 };

private:
    void build(EditorDefaultsStore* defaultsStore);
    bool windowShouldClose();
    void windowWillClose();
    void zoom(double factor);
    void afterZoom();
    /// Runs a copy or save task that nobody awaits; its failure is logged.
    void start(EditorCommand command);
    bool isEditingText() const;
    /// The Edit menu's Undo or Redo.
    void undoFromMenu(bool redo);

    EditorInput m_input;
    EditorStrings m_strings;
    EditorActions m_actions;
    Async::Clock* m_clock;
    EditorModel* m_model = nullptr;
    QPointer<EditorCanvasView> m_canvas;
    QPointer<EditorWindow> m_window;
    QPointer<EditorView> m_view;
    QPointer<EditorToolsBar> m_toolsBar;
    std::optional<QUrl> m_fileURL;
    std::optional<QUrl> m_documentURL;
    bool m_isSaving = false;
    Async::CancellationToken m_flashTask;
    double m_widenedForPanel = 0;
    QPointer<QMessageBox> m_savePrompt;
};

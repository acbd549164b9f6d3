#pragma once

#include "ZevizuZur/BackgroundPanel/BackgroundPanel.h"
#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/EditorWindow/EditorInterface.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class EditorCanvasView;
class EditorModel;
class QAction;
class QFrame;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QToolBar;
class QToolButton;

/// The passing message over the canvas: a rounded translucent label that lets every click through to the canvas
/// and fades in and out.
class FlashLabel : public QLabel {
    Q_OBJECT
public:
    explicit FlashLabel(QWidget* parent = nullptr);
    /// Shows `text`, or fades out with none.
    void showMessage(const std::optional<QString>& text);
    /// The message shown or fading in; empty while hidden or fading out.
    const QString& message() const { return m_message; }

private:
    QString m_message;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
};

/// The content of an editor window: the canvas with the passing message over it, the background panel beside it
/// while the model shows it, and the items of the window's toolbar (undo, redo, the background switch, save and
/// copy). It keeps no state of its own: everything it shows follows the model.
class EditorView : public QWidget {
    Q_OBJECT
public:
    EditorView(EditorModel* model, EditorStrings strings, EditorCanvasView* canvas,
        std::function<void(EditorCommand)> perform, QWidget* parent = nullptr);

    /// The smallest canvas area, in points.
    static constexpr int minimumCanvasWidth = 640;
    static constexpr int minimumCanvasHeight = 300;

    /// The window's toolbar with this view's items; the window places it.
    QToolBar* toolBar() const { return m_toolBar; }
    QAction* undoItem() const { return m_undo; }
    QAction* redoItem() const { return m_redo; }
    QAction* backgroundItem() const { return m_background; }
    QAction* saveItem() const { return m_save; }
    QAction* copyItem() const { return m_copy; }
    QWidget* canvasArea() const { return m_canvasArea; }
    FlashLabel* flashLabel() const { return m_flash; }
    /// The background panel while it is shown.
    BackgroundPanel* backgroundPanel() const { return m_panel; }
    /// The colour the Background symbol is painted in.
    QColor backgroundSymbolColor() const;

    /// Brings the toolbar, the panel and the message in line with the model.
    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeFlash();

    QPointer<EditorModel> m_model;
    EditorStrings m_strings;
    EditorCanvasView* m_canvas;
    std::function<void(EditorCommand)> m_perform;
    QWidget* m_canvasArea = nullptr;
    FlashLabel* m_flash = nullptr;
    QFrame* m_divider = nullptr;
    QPointer<BackgroundPanel> m_panel;
    QToolBar* m_toolBar = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_background = nullptr;
    QAction* m_save = nullptr;
    QAction* m_copy = nullptr;
};

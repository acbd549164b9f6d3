#pragma once

#include "App/Trim/TrimActions.h"
#include "App/Trim/TrimModel.h"
#include "App/Trim/TrimPlayer.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QProgressBar;
class TrimWindowController;

/// The progress of a GIF being made, over its trim window: the text, a bar and Cancel. Escape cancels the GIF; the
/// sheet itself closes only when the GIF has ended.
class GIFProgressView final : public QDialog {
    Q_OBJECT
public:
    GIFProgressView(std::function<void()> cancel, QWidget* parent);
    void setProgress(double progress);
    double progress() const;
    void reject() override;

private:
    std::function<void()> m_cancel;
    QProgressBar* m_bar = nullptr;
};

/// The trim window itself: it asks its controller before it closes.
class TrimWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit TrimWindow(TrimWindowController& controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TrimWindowController& m_controller;
};

/// One trim window on one video: the player with its trim bar, the toolbar (Trim, GIF size, Save as GIF, Save)
/// following the model's state, and the GIF progress sheet. Made, placed, shown and closed by the trim coordinator.
class TrimWindowController final : public QObject {
    Q_OBJECT
public:
    /// `player` becomes the window's content; the window is made but not shown.
    TrimWindowController(std::shared_ptr<TrimModel> model, TrimActions actions, TrimPlayer* player);
    ~TrimWindowController() override;

    const std::shared_ptr<TrimModel> model;
    TrimPlayer* playerView() const { return m_player; }
    TrimWindow* window() const { return m_window.get(); }
    /// Called with the controller when the window closes.
    std::function<void(TrimWindowController*)> onClose;

    /// Shows the trim bar when the player can begin trimming (else nothing at all happens); `completion` gets true
    /// for OK and false for Cancel, after the model was updated.
    void beginTrimming(std::function<void(bool)> completion);
    /// The range chosen in the trim bar; none when nothing real was cut off.
    std::optional<Media::TimeRange> trimmedRange() const;
    /// False while a save runs.
    bool windowShouldClose() const;
    /// Stops playback, lets the video go and reports the close.
    void windowWillClose();

    /// A sheet over the window (the Save question or the GIF progress).
    bool hasSheet() const;
    void setSheet(QWidget* sheet);

    // The toolbar, for tests.
    QAction* trimAction() const { return m_trim; }
    QComboBox* gifSizeMenu() const { return m_gifSize; }
    QAction* saveGIFAction() const { return m_saveGIF; }
    QAction* saveAction() const { return m_save; }
    GIFProgressView* progressSheet() const { return m_progress; }

    /// "Small (480 px)" and its kin.
    static QString gifSizeTitle(GIFExport::Size size, int videoWidth);

private:
    void updateToolbar();
    void updateProgressSheet();

    TrimActions m_actions;
    TrimPlayer* m_player = nullptr;
    std::unique_ptr<TrimWindow> m_window;
    QAction* m_trim = nullptr;
    QComboBox* m_gifSize = nullptr;
    QAction* m_saveGIF = nullptr;
    QAction* m_save = nullptr;
    QPointer<GIFProgressView> m_progress;
    QPointer<QWidget> m_sheet;
};

#pragma once

#include <QRectF>

#include <functional>
#include <optional>

class QWidget;
class TrimWindowController;

/// The screens the trim windows are placed on and the question sheet shown on them. GUI thread only;
/// `SystemTrimDesktop` is the real one, and the trim coordinator holds its own for as long as it lives. A screen
/// that is not there is answered with none; nothing throws.
class TrimDesktop {
public:
    /// A display as the trim flow places windows on it.
    struct Screen {
        std::optional<quint32> displayID;
        /// Without panels and docks, in Qt's virtual-desktop coordinates.
        QRectF visibleFrame;
        /// Pixels per point.
        double scale = 1;
    };
    enum class SaveAnswer { newVideo, replace, cancel };

    virtual ~TrimDesktop() = default;

    /// The screen of a display number; with none, the main screen.
    virtual std::optional<Screen> screen(std::optional<quint32> displayID) = 0;
    /// The display number of the screen `window` is on.
    virtual std::optional<quint32> displayOf(QWidget* window) = 0;
    /// Shows the Save question on the window as a sheet and returns at once; calls `answer` with the choice.
    virtual void askSaveQuestion(TrimWindowController& window, std::function<void(SaveAnswer)> answer) = 0;
};

/// Qt's screens and a window-modal message box.
class SystemTrimDesktop final : public TrimDesktop {
public:
    std::optional<Screen> screen(std::optional<quint32> displayID) override;
    std::optional<quint32> displayOf(QWidget* window) override;
    void askSaveQuestion(TrimWindowController& window, std::function<void(SaveAnswer)> answer) override;
};

#pragma once

#include "PinKit/PinInterface.h"
#include "PinKit/PinPanels.h"
#include "Platform/Async/Cancellation.h"
#include "Platform/Async/Clock.h"

#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// One pin: its zoom, opacity, lock and click-through, the close button under the pointer, the label in its middle
/// and its context menu. Turns input on the pin into changes and reports them through its callbacks.
class PinController {
public:
    enum class Action { copy, save, showInFinder, edit, close };
    enum class Input { moved, scroll, pinch, menu, keyboard };
    static QString name(Action action);
    static QString name(Input input);
    static std::optional<Input> input(const QString& name);

    /// One scroll of the wheel or a touch surface over the pin.
    struct ScrollEvent {
        double deltaY = 0;
        /// Pixel deltas of a touch surface rather than wheel notches.
        bool precise = false;
        /// The glide after the fingers left the surface.
        bool momentum = false;
        std::optional<QPointF> location;
    };

    /// One entry of the pin's context menu; the view turns it into the platform menu.
    struct MenuItem {
        enum class Command { copy, save, showInFinder, edit, opacity, actualSize, lock, clickThrough, close, separator };
        Command command = Command::separator;
        QString title;
        QString symbol;
        bool enabled = true;
        bool checked = false;
        /// The percentage of an opacity item.
        int tag = 0;
        std::vector<MenuItem> submenu;
    };

    PinController(QUuid id, PinContent content, QSizeF size, double zoom, double opacity, bool isLocked,
        PinStrings strings, std::unique_ptr<PinPanels> panels, Async::Clock& clock);
    ~PinController();

    PinController(const PinController&) = delete;
    PinController& operator=(const PinController&) = delete;

    const QUuid id;
    PinContent content;
    const QSizeF size;

    double zoom() const { return m_zoom; }
    double opacity() const { return m_opacity; }
    bool isLocked() const { return m_isLocked; }
    bool isClickThrough() const { return m_isClickThrough; }
    bool isAppearing() const { return m_isAppearing; }
    bool holdsClose() const { return m_holdsClose; }
    PinPanels& panel() { return *m_panels; }
    const PinPanels& panel() const { return *m_panels; }
    /// The kinds of input since the owner last took them.
    QSet<Input> inputs;

    std::function<void(Action)> onAction;
    std::function<void()> onChange;
    std::function<void()> onClickThroughChange;
    std::function<void()> onMenuShown;
    std::function<void(const QString&)> log;

    void show(bool animated);
    void close(bool animated);
    void showLabel(const QString& text, Async::Duration duration);
    std::optional<quint32> displayID() const { return m_panels->displayID(); }

    void setClickThrough(bool on);
    void setZoom(double zoom, std::optional<QPointF> anchor);
    void zoomBy(double factor, std::optional<QPointF> anchor, Input input);
    void scroll(const ScrollEvent& event);
    void pinch(double magnification, std::optional<QPointF> anchor);
    void setOpacity(double value);
    void setLocked(bool locked);
    void setPointerInPin(bool inside);
    void setPointerInClose(bool inside);
    void updateHover();
    void layoutChrome();
    /// Builds the context menu afresh and records that it is being shown.
    std::vector<MenuItem> makeMenu();
    /// Carries out the command of a chosen menu item.
    void choose(const MenuItem& item);
    void resumeClicked();
    void closeClicked();

    void windowDidMove();
    void windowDidResize();

    /// How long the close button stays held back after the resume button: the double-click interval and a margin.
    Async::Duration holdDuration = std::chrono::milliseconds(400 + 100);

private:
    void hideLater(Async::CancellationToken& task, Async::Duration delay, PinPanels::Satellite satellite);
    /// Shows a satellite with its bottom-left corner at `origin`, moved as little as needed to lie inside the
    /// screen's available area.
    void place(PinPanels::Satellite satellite, QPointF origin);
    /// The label's place: centred on the pin.
    QPointF labelOrigin() const;
    /// The close and resume buttons' place: inside the pin's top-left corner.
    QPointF cornerOrigin(PinPanels::Satellite satellite) const;
    void emitLog(const QString& line);

    Async::Clock& m_clock;
    std::unique_ptr<PinPanels> m_panels;
    PinStrings m_strings;
    double m_zoom;
    double m_opacity;
    bool m_isLocked;
    bool m_isClickThrough = false;
    bool m_pointerInPin = false;
    bool m_pointerInClose = false;
    bool m_holdsClose = false;
    bool m_isAppearing = false;
    bool m_isZooming = false;
    bool m_closed = false;
    QRectF m_settleFrame;
    Async::CancellationToken m_hoverTask;
    Async::CancellationToken m_labelTask;
    Async::CancellationToken m_holdTask;
    Async::CancellationToken m_appearTask;
};

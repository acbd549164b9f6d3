#pragma once

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class ClipboardHistory;
class HistoryPanelController;
struct ClipboardEntry;

/// The tray menu's "Clipboard History" submenu, made with the history and the history panel's controller.
/// The tray menu only places it: it hands over the submenu once and reads its title; what the submenu lists
/// is this class's own business, and it refills the submenu (emitting `filled`) whenever that changes: turning
/// the history on, the newest entries to copy back, pausing, opening the panel and clearing.
class ClipboardMenu : public QObject {
    Q_OBJECT
public:
    ClipboardMenu(ClipboardHistory& history, HistoryPanelController& panel, QObject* parent = nullptr);

    static QString title();
    /// The submenu this object fills; made once, owned by the caller's menu.
    void attach(QMenu* menu);
    void fill();

    /// Where an image of `size` goes on the 32 × 20 menu icon when fitted, unenlarged, into `box`: rounded to
    /// whole points and centred. Empty for a size without area.
    static QRect fittedRect(const QSizeF& size, const QSizeF& box);
    /// The entry's 32 × 20 menu image: its thumbnail, its first file's icon, or its kind's symbol in `menu`'s text
    /// colour.
    static QIcon menuIcon(const ClipboardEntry& entry, const QImage* thumbnail, const QMenu* menu);

Q_SIGNALS:
    void filled(QMenu* menu);

private:
    void fillEntries();
    void fillPause();

    ClipboardHistory& m_history;
    HistoryPanelController& m_panel;
    QPointer<QMenu> m_menu;
};

#pragma once

#include <QObject>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QSize>

class ClipboardHistory;
class HistoryPanelController;
struct ClipboardEntry;


/// The tray menu's "Clipboard History" submenu, made with the history and the history panel's controller.
/// The tray menu only places it: it hands over the submenu once and reads its title; what the submenu lists
/// is this class's own business, and it refills the submenu (emitting `filled`) whenever that changes.
/// Stand-in: only "Open Clipboard History…", until the history's entries are listed here.
class ClipboardMenu : public QObject {
    Q_OBJECT
public:
    ClipboardMenu(ClipboardHistory& history, HistoryPanelController& panel, QObject* parent = nullptr);

    static QString title();
    /// The submenu this object fills; made once, owned by the caller's menu.
    void attach(QMenu* menu);
    void fill();

    /// An entry's one-line title: for text its first non-blank line with runs of white space made one space,
    /// cut to `maxLength` characters plus "…" ("Text" / "Formatted text" when blank); "Image 1920 × 1080" or
    /// "Image"; the first file's name with " +" and the number of the others, or "Files".
    static QString menuTitle(const ClipboardEntry& entry, int maxLength);
    /// Where an image of `size` goes on the 32 × 20 menu icon when fitted, unenlarged, into `box`: rounded to
    /// whole points and centred. Empty for a size without area.
    static QRect fittedRect(const QSizeF& size, const QSizeF& box);

Q_SIGNALS:
    void filled(QMenu* menu);

private:
    ClipboardHistory& m_history;
    HistoryPanelController& m_panel;
    QPointer<QMenu> m_menu;
};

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

    /// An entry's one-line title: for text its first non-blank line with runs of white space made one space,
    /// cut to `maxLength` characters plus "…" ("Text" / "Formatted text" when blank); "Image 1920 × 1080" or
    /// "Image"; the first file's name with " +" and the number of the others, or "Files".
    static QString menuTitle(const ClipboardEntry& entry, int maxLength);
    /// Where an image of `size` goes on the 32 × 20 menu icon when fitted, unenlarged, into `box`: rounded to
    /// whole points and centred. Empty for a size without area.
    static QRect fittedRect(const QSizeF& size, const QSizeF& box);
    /// The entry's 32 × 20 menu image: its thumbnail, its first file's icon, or its kind's symbol in `menu`'s text
    /// colour.
    static QIcon menuIcon(const ClipboardEntry& entry, const QImage* thumbnail, const QMenu* menu);

    /// One confirmation: the message, the informative text, the confirming and the cancelling button; answers
    /// whether the first was chosen. By default a modal message box; tests answer themselves.
    struct Alert {
        QString message;
        QString informative;
        QString confirm;
        QString cancel;
        bool destructive = false;
    };
    static std::function<bool(const Alert&)> runAlert;

    /// Asks, then turns the history on through the settings store.
    static void confirmTurnOnClipboardHistory(ClipboardHistory& history);
    /// Asks, then clears the history.
    static void confirmClearClipboardHistory(ClipboardHistory& history);

Q_SIGNALS:
    void filled(QMenu* menu);

private:
    void fillEntries();
    void fillPause();

    ClipboardHistory& m_history;
    HistoryPanelController& m_panel;
    QPointer<QMenu> m_menu;
};

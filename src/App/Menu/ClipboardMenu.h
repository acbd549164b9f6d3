#pragma once

#include <QObject>
#include <QMenu>
#include <QPointer>

class ClipboardHistory;
class HistoryPanelController;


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

Q_SIGNALS:
    void filled(QMenu* menu);

private:
    ClipboardHistory& m_history;
    HistoryPanelController& m_panel;
    QPointer<QMenu> m_menu;
};

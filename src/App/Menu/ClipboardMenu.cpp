#include "App/Menu/ClipboardMenu.h"

#include "App/Clipboard/HistoryPanelController.h"
#include "CoreKit/Log.h"

#include <QCoreApplication>
#include <QMenu>

ClipboardMenu::ClipboardMenu(ClipboardHistory& history, HistoryPanelController& panel, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_panel(panel)
{
}

QString ClipboardMenu::title()
{
    return QCoreApplication::translate("MenuBarContent", "Clipboard History");
}

void ClipboardMenu::attach(QMenu* menu)
{
    m_menu = menu;
    Log::app().info(QStringLiteral("Stand-in: clipboard submenu, only the panel item"));
    fill();
}

void ClipboardMenu::fill()
{
    if (!m_menu)
        return;
    m_menu->clear();
    HistoryPanelController* panel = &m_panel;
    m_menu->addAction(tr("Open Clipboard History…"), this, [panel]() { panel->show(); });
    Q_EMIT filled(m_menu);
}

#include "ZevizuZur/EditorWindow/EditorWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>

EditorWindow::EditorWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // Keys are taken at the application, before Qt offers them to the focused view or a menu shortcut: a text
    // being edited in place would otherwise answer Ctrl+Z with its own undo.
    qApp->installEventFilter(this);
}

EditorWindow::~EditorWindow()
{
    qApp->removeEventFilter(this);
}

void EditorWindow::closeWithoutAsking()
{
    m_closingWithoutAsking = true;
    close();
    m_closingWithoutAsking = false;
}

bool EditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        m_swallowKey = 0;
        if (!keyHandler || !keyHandler(*key))
            return false;
        // Accepting the override keeps the menu shortcuts out; the press that follows is already handled.
        m_swallowKey = key->key();
        key->accept();
        return true;
    }
    if (m_swallowKey != 0 && key->key() == m_swallowKey) {
        if (type == QEvent::KeyRelease && !key->isAutoRepeat())
            m_swallowKey = 0;
        return true;
    }
    return false;
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closingWithoutAsking && shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    QMainWindow::closeEvent(event);
    if (!m_closed) {
        m_closed = true;
        if (willClose)
            willClose();
    }
}

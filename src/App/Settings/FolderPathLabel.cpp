/*
 * Keeps the shortened path in m_shown and elides afresh from it on each resize, so a row that
 * widens regains the text it had lost.
 */
#include "App/Settings/FolderPathLabel.h"

#include "App/Common/PathText.h"

FolderPathLabel::FolderPathLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An ignored width hint stops a long path from widening the page; the layout decides the
    // width, down to 80 pixels.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(80);
}

QString FolderPathLabel::displayPath(const QString& path)
{
    return PathText::shown(path);
}

void FolderPathLabel::setPath(const QString& path)
{
    m_shown = displayPath(path);
    // Shown as text whatever the folder's name holds.
    setToolTip(QStringLiteral("<p style='white-space:pre'>%1</p>").arg(path.toHtmlEscaped()));
    updateText();
}

void FolderPathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateText();
}

void FolderPathLabel::updateText()
{
    setText(fontMetrics().elidedText(m_shown, Qt::ElideMiddle, qMax(width(), 80)));
}

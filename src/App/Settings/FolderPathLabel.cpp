#include "App/Settings/FolderPathLabel.h"

#include <QDir>

FolderPathLabel::FolderPathLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(80);
}

QString FolderPathLabel::displayPath(const QString& path)
{
    const QString home = QDir::homePath();
    QString shown = path;
    if (shown == home)
        shown = QStringLiteral("~");
    else if (shown.startsWith(home + QLatin1Char('/')))
        shown = QStringLiteral("~") + shown.mid(home.size());
    // One line: control characters (a newline in a folder name) show as the replacement mark.
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QChar(0xFFFD);
    }
    return shown;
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

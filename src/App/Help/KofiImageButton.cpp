/*
 * Draws a pill-shaped button whose parts are all derived from one height. `wordsFont` serves both
 * the measuring in `sizeHint` and the painting, so the words fit the width that was reserved for
 * them.
 */
#include "App/Help/KofiImageButton.h"

#include "App/Help/HelpActions.h"

#include <QIcon>
#include <QPainter>

namespace {

const QColor fill(0x1a, 0x73, 0xa8);

} // namespace

KofiImageButton::KofiImageButton(int height, QWidget* parent)
    : QAbstractButton(parent)
    , m_height(height)
{
    setObjectName(QStringLiteral("kofiButton"));
    setText(HelpActions::helpText("Support me on Ko-fi"));
    setAccessibleName(HelpActions::helpText("Buy me a coffee: leave a tip on Ko-fi"));
    setToolTip(accessibleName());
    setCursor(Qt::PointingHandCursor);
    // Must follow `setText`, because the width is measured from the words; it is fixed here once.
    setFixedSize(sizeHint());
}

QFont KofiImageButton::wordsFont() const
{
    QFont font = this->font();
    // A height of 44 gives 14 px; a height of 30 would give 9 and is lifted to 10.
    font.setPixelSize(std::max(10, m_height * 14 / 44));
    font.setBold(true);
    return font;
}

QSize KofiImageButton::sizeHint() const
{
    // The cup sits in a square of the pill's height; the words have half a height of room on their right.
    const int words = QFontMetrics(wordsFont()).horizontalAdvance(text());
    // With a height of 44 and words 100 px wide: 44 + 100 + 22 = 166.
    return QSize(m_height + words + m_height / 2, m_height);
}

void KofiImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.8 : 1.0);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 2) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    static const QIcon cup(QStringLiteral(":/icons/kofi-cup.svg"));
    const int cupHeight = m_height / 2;
    // At a height of 44 the cup is 25×22 px at x = 19, y = 11, so it ends at 44, just where the
    // rectangle of the words begins.
    cup.paint(&painter, QRect(QPoint(m_height * 9 / 20, (m_height - cupHeight) / 2), QSize(cupHeight * 28 / 24, cupHeight)));
    painter.setFont(wordsFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(m_height, 0, width() - m_height - m_height / 4.0, m_height), Qt::AlignCenter, text());
}

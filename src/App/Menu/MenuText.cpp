/*
 * Squeezes text from outside the app into one short row. plainTitle runs oneLine first and then
 * escapes the result for menus.
 */
#include "App/Menu/MenuText.h"

#include <QFontMetrics>

namespace MenuText {

QString oneLine(const QString& text, const QFont& font)
{
    // No row shows more than a few dozen characters: measuring a huge text would only cost time.
    constexpr qsizetype longestKept = 512;
    QString line;
    line.reserve(std::min(text.size(), longestKept));
    bool pendingSpace = false;
    for (qsizetype i = 0; i < text.size() && line.size() < longestKept; ++i) {
        const QChar c = text.at(i);
        const auto category = c.category();
        const bool breaks = c.isSpace() || category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph;
        if (breaks) {
            // A break only marks a pending space, so leading and trailing breaks vanish: " a\t\n b
            // " gives "a b".
            pendingSpace = !line.isEmpty();
            continue;
        }
        if (pendingSpace)
            line.append(QLatin1Char(' '));
        pendingSpace = false;
        line.append(c);
    }
    QString elided = QFontMetrics(font).elidedText(line, Qt::ElideRight, maximumWidth);
    if (elided.size() < text.size() && !elided.endsWith(QChar(0x2026)) && line.size() == longestKept)
        elided.append(QChar(0x2026));
    return elided;
}

QString plainTitle(const QString& text, const QFont& font)
{
    // Doubling comes after eliding, so the width is measured with the single "&" that is drawn and
    // no pair is cut in half.
    return oneLine(text, font).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace MenuText

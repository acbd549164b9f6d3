/*
 * Joins recognised lines into one string in the order given, deciding from the frames of two
 * neighbouring lines whether a space or a line feed goes between them.
 */
#include "RecognitionKit/TextLine.h"

#include <algorithm>
#include <cmath>

namespace RecognitionKit {

namespace {

QString trimmedOfSpacesAndTabs(const QString& text)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool continuesParagraph(const TextLine& previous, const TextLine& current)
{
    if (previous.region != current.region)
        return false;
    const double h = std::min(previous.frame.height(), current.frame.height());
    if (!(h > 0))
        return false;
    // A slight overlap passes, but two lines side by side do not.
    if (!(previous.frame.bottom() < current.frame.center().y()))
        return false;
    if (!(current.frame.top() - previous.frame.bottom() < 0.6 * h))
        return false;
    return std::abs(current.frame.left() - previous.frame.left()) < 1.5 * h;
}

} // namespace

QString joinedText(const std::vector<TextLine>& lines, bool joinsLines)
{
    QString text;
    const TextLine* previous = nullptr;
    for (const TextLine& line : lines) {
        const QString trimmed = trimmedOfSpacesAndTabs(line.text);
        if (trimmed.isEmpty())
            continue;
        if (previous)
            text += (joinsLines && continuesParagraph(*previous, line)) ? QLatin1Char(' ') : QLatin1Char('\n');
        text += trimmed;
        // Only lines that gave text get here, so a blank one in between is not compared and adds
        // no break.
        previous = &line;
    }
    return text;
}

} // namespace RecognitionKit

#include "ClipboardKit/ClipboardIngest.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace ClipboardIngestRules {

std::optional<QString> utf8Text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString htmlWithoutTags(const QString& html)
{
    QString result;
    result.reserve(html.size());
    qsizetype position = 0;
    while (position < html.size()) {
        const qsizetype open = html.indexOf(QLatin1Char('<'), position);
        if (open < 0)
            break;
        const qsizetype close = html.indexOf(QLatin1Char('>'), open + 1);
        // Without a '>' after this '<' there is none after any later '<' either: no tag is left.
        if (close < 0)
            break;
        result.append(QStringView(html).sliced(position, open - position));
        result.append(QLatin1Char(' '));
        position = close + 1;
    }
    result.append(QStringView(html).sliced(position));
    return result;
}

QString prefixCharacters(const QString& text, qsizetype count)
{
    // Cheap way out: a text of fewer code units than the count has fewer characters too.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    const qsizetype end = finder.position();
    return end >= text.size() ? text : text.left(end);
}

} // namespace ClipboardIngestRules

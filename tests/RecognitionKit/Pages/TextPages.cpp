/*
 * Renders text fixtures as page images and scores how closely a reading matches them. Each sample
 * pairs a page with the text drawn on it; the score compares two texts by edit distance after
 * their white space has been evened out.
 */
#include "TextPages.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace TextPages {

// Blank lines are dropped, and a file that cannot be opened gives an empty list, which `page`
// turns into a blank image of 40 x 30.
QStringList fixtureLines(const QString& name)
{
    QFile file(QStringLiteral(VANTORELLE_TEXT_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QImage page(const QStringList& lines, const QString& family, int pixelSize, Ground ground)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const int lineStep = int(metrics.height() * 1.35);
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    QImage image(width + 40, lineStep * int(lines.size()) + 30, QImage::Format_RGB32);
    image.fill(ground == Ground::light ? QColor(255, 255, 255) : QColor(30, 30, 30));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ground == Ground::light ? QColor(36, 41, 46) : QColor(212, 212, 212));
    int baseline = 15 + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPoint(20, baseline), line);
        baseline += lineStep;
    }
    return image;
}

QStringList codeFamilies()
{
    return { QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Hack") };
}

// Three families, four sizes and two grounds give 24 samples per fixture, all with the same
// expected text.
std::vector<Sample> codeSamples(const QString& fixture)
{
    const QStringList lines = fixtureLines(fixture);
    std::vector<Sample> samples;
    for (const QString& family : codeFamilies())
        for (int pixelSize = 11; pixelSize <= 14; ++pixelSize)
            for (Ground ground : { Ground::light, Ground::dark })
                samples.push_back({ QStringLiteral("%1 %2 px %3")
                                        .arg(family)
                                        .arg(pixelSize)
                                        .arg(ground == Ground::light ? QLatin1String("light") : QLatin1String("dark")),
                    page(lines, family, pixelSize, ground), lines.join(QLatin1Char('\n')) });
    return samples;
}

// Line breaks count as white space too, so a text broken differently still compares equal.
QString collapsedSpaces(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return QString(text).replace(spaces, QStringLiteral(" ")).trimmed();
}

// Levenshtein distance in a single row: after round i, row[j] is the cost of turning the first i
// characters of `a` into the first j of `b`. "cat" to "cart" gives 1.
qsizetype editDistance(const QString& a, const QString& b)
{
    std::vector<qsizetype> row(std::size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs it as its diagonal.
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)]
                = std::min({ above + 1, row[std::size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[std::size_t(b.size())];
}

// One wrong character in 20 gives 0.95. Extra text can push the result below zero: "abcdef" read
// for "ab" gives 1 - 4/2 = -1. The lower bound of 1 avoids dividing by zero when nothing is
// expected.
double characterAccuracy(const QString& read, const QString& expected)
{
    const QString wanted = collapsedSpaces(expected);
    return 1.0 - double(editDistance(collapsedSpaces(read), wanted)) / double(std::max<qsizetype>(1, wanted.size()));
}

} // namespace TextPages

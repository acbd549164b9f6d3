// Pages drawn from the text files in tests/fixtures/text and read by the real engine: every character counts, the
// underscores, brackets and operators of code too.
#include "RecognitionKit/TextRecognizer.h"

#include "Platform/Async/Run.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

QStringList fixtureLines(const QString& name)
{
    QFile file(QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/fixtures/text/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

/// The lines in `family` at `pixelSize`, dark on light as an editor's default theme draws them.
QImage textPage(const QStringList& lines, const QString& family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const int lineStep = int(metrics.height() * 1.35);
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    QImage image(width + 40, lineStep * int(lines.size()) + 30, QImage::Format_RGB32);
    image.fill(QColor(255, 255, 255));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(QColor(36, 41, 46));
    int baseline = 15 + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPoint(20, baseline), line);
        baseline += lineStep;
    }
    return image;
}

/// The text without white space, case kept: indentation and line breaks are not what is measured.
QString withoutSpaces(const QString& text)
{
    QString result;
    for (QChar c : text)
        if (!c.isSpace())
            result.append(c);
    return result;
}

qsizetype editDistance(const QString& a, const QString& b)
{
    std::vector<qsizetype> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] = std::min({ above + 1, row[size_t(j - 1)] + 1,
                diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

double characterAccuracy(const QString& read, const QString& expected)
{
    return 1.0 - double(editDistance(read, expected)) / double(expected.size());
}

} // namespace

// Code at the sizes editors and terminals use, and interface text at its usual small sizes; the accuracy counts every
// character but white space, against the text file the page is drawn from.
TEST(TextAccuracy, CodeAndInterfaceTextAreReadCharacterForCharacter)
{
    struct Case {
        const char* fixture;
        const char* family;
        int pixelSize;
        double accuracy;
    };
    // The pale underscores of code at these sizes are read too; the dotted zero and the backtick still miss at times.
    const Case cases[] = {
        { "code.txt", "DejaVu Sans Mono", 13, 0.99 },
        { "code.txt", "DejaVu Sans Mono", 11, 0.99 },
        { "interface.txt", "DejaVu Sans", 11, 0.99 },
        { "interface.txt", "DejaVu Sans", 13, 0.99 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(c.fixture).arg(c.pixelSize).toStdString());
        const QStringList lines = fixtureLines(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(lines.isEmpty());
        const QString expected = withoutSpaces(lines.join(QLatin1Char('\n')));
        const Recognition result = Async::waitFor(
            TextRecognizer().recognize(textPage(lines, QString::fromLatin1(c.family), c.pixelSize), 1, false));
        ASSERT_EQ(result.kind(), Recognition::Kind::text);
        const QString read = withoutSpaces(result.recognizedText());
        EXPECT_GE(characterAccuracy(read, expected), c.accuracy) << result.recognizedText().toStdString();
    }
}

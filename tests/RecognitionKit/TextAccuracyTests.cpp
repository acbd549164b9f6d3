// Pages drawn from the text files in tests/fixtures/text and read by the real engine: every character counts, the
// underscores, brackets and operators of code too.
#include "RecognitionKit/TextRecognizer.h"

#include "Platform/Async/Run.h"

#include "TextPages.h"

#include <gtest/gtest.h>


namespace {

/// The text without white space, case kept: indentation and line breaks are not what is measured.
QString withoutSpaces(const QString& text)
{
    QString result;
    for (QChar c : text)
        if (!c.isSpace())
            result.append(c);
    return result;
}

double characterAccuracy(const QString& read, const QString& expected)
{
    return 1.0 - double(TextPages::editDistance(read, expected)) / double(expected.size());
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
        const QStringList lines = TextPages::fixtureLines(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(lines.isEmpty());
        const QString expected = withoutSpaces(lines.join(QLatin1Char('\n')));
        const Recognition result = Async::waitFor(
            TextRecognizer().recognize(TextPages::page(lines, QString::fromLatin1(c.family), c.pixelSize), 1, false));
        ASSERT_EQ(result.kind(), Recognition::Kind::text);
        const QString read = withoutSpaces(result.recognizedText());
        EXPECT_GE(characterAccuracy(read, expected), c.accuracy) << result.recognizedText().toStdString();
    }
}

#include "RecognitionKit/ProseLines.h"

#include <gtest/gtest.h>

using namespace RecognitionKit;
using Vision::CharacterObservation;

namespace {

/// The characters of `laidOut` side by side, 10 pixels wide: 2 pixels apart inside a word, 10 where `laidOut` has a
/// space; a '-' is 8 pixels wide and 14 high, a '.' is read as a '-' and a ',' as a '+', both 3 by 3.
std::vector<CharacterObservation> characters(const QString& laidOut)
{
    std::vector<CharacterObservation> result;
    double x = 0;
    for (QChar c : laidOut) {
        if (c == u' ') {
            x += 8;
            continue;
        }
        const bool dot = c == u'.' || c == u',';
        const double width = c == u'-' ? 8 : dot ? 3 : 10;
        const QString reading = c == u'.' ? QStringLiteral("-") : c == u',' ? QStringLiteral("+") : QString(c);
        result.push_back({ reading, QRectF(x, dot ? 6 : 0, width, dot ? 3 : 14), 0.9 });
        x += width + 2;
    }
    return result;
}

} // namespace

TEST(ProseLines, WideGapsAreSpacesAndNarrowHyphensAreDots)
{
    struct Case {
        const char* laidOut; // where the characters stand
        const char* engineText;
        const char* expected;
    };
    const Case cases[] = {
        { "Stop after 10 s of it", "Stop after 10s of it", "Stop after 10 s of it" },
        { "Zoom 1 . Rate 30 , Delay 3 s", "Zoom 1 - Rate 30 + Delay 3s", "Zoom 1 \u00B7 Rate 30 \u00B7 Delay 3 s" },
        { "a + b - c = d", "a + b - c = d", "a + b - c = d" },
        { "a well-known word here", "a well-known word here", "a well-known word here" },
        // Too few words to tell a space's width.
        { "Delay 3 s", "Delay 3s", "Delay 3s" },
        // Characters that do not spell the text leave it as the engine read it.
        { "Stop after 10 s of it", "Stop after 1Os of it", "Stop after 1Os of it" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laidOut);
        EXPECT_EQ(ProseLines::spacedReading(characters(QString::fromUtf8(c.laidOut)), QString::fromUtf8(c.engineText))
                      .toStdString(),
            c.expected);
    }
}

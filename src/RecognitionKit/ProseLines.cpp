#include "RecognitionKit/ProseLines.h"

#include <algorithm>

namespace RecognitionKit::ProseLines {

namespace {

// Fewer gaps between words than this tell too little of how wide the line's spaces are.
constexpr std::size_t minimumWordGaps = 3;

double median(std::vector<double> values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

QString spacedReading(const std::vector<Vision::CharacterObservation>& characters, const QString& engineText)
{
    // Where each character starts in the engine's text, and whether the engine put a space before it.
    std::vector<qsizetype> starts;
    std::vector<bool> spaced;
    qsizetype at = 0;
    for (const auto& character : characters) {
        bool space = false;
        while (at < engineText.size() && engineText[at].isSpace()) {
            space = true;
            ++at;
        }
        if (character.text.isEmpty() || !QStringView(engineText).mid(at).startsWith(character.text))
            return engineText;
        starts.push_back(at);
        spaced.push_back(space);
        at += character.text.size();
    }

    QString text = engineText;
    std::vector<double> letterWidths;
    for (const auto& character : characters)
        if (character.text.size() == 1 && character.text[0].isLower())
            letterWidths.push_back(character.boundingBox.width());
    if (!letterWidths.empty()) {
        // A hyphen is as wide as half a small letter or more, a plus as tall too; the dot between a line's items,
        // which the engine reads as either, is smaller both ways.
        const double dotSize = 0.45 * median(letterWidths);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const QRectF& box = characters[i].boundingBox;
            if ((characters[i].text == QLatin1String("-") || characters[i].text == QLatin1String("+"))
                && box.width() <= dotSize && box.height() <= dotSize)
                text[starts[i]] = QChar(0x00B7);
        }
    }

    std::vector<double> wordGaps;
    std::vector<double> letterGaps;
    for (std::size_t i = 1; i < characters.size(); ++i) {
        const double gap = characters[i].boundingBox.left() - characters[i - 1].boundingBox.right();
        (spaced[i] ? wordGaps : letterGaps).push_back(gap);
    }
    if (wordGaps.size() < minimumWordGaps || letterGaps.empty())
        return text;
    const double wordGap = median(wordGaps);
    const double letterGap = median(letterGaps);
    // Nearer the usual space than the usual gap between letters, and most of a space: kerning and the engine's
    // loose boxes open no gap that wide inside a word.
    const double spaceGap = std::max(0.8 * wordGap, letterGap + 0.6 * (wordGap - letterGap));
    for (std::size_t i = characters.size(); i-- > 1;) {
        const double gap = characters[i].boundingBox.left() - characters[i - 1].boundingBox.right();
        if (!spaced[i] && gap >= spaceGap)
            text.insert(starts[i], QLatin1Char(' '));
    }
    return text;
}

} // namespace RecognitionKit::ProseLines

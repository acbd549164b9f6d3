#include "RecognitionKit/CodeLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

namespace RecognitionKit::CodeLines {

namespace {

// Fewer characters than this leave a proportional line's advances too few to tell from a monospaced one's.
constexpr std::size_t minimumCharacters = 6;
// A character whose middle lies this far from its cell's middle (in cells) does not fit the grid.
constexpr double fitTolerance = 0.3;
// The share of the characters that must fit for the line to count as monospaced. The engine's boxes of single
// characters are loose (a box may reach into the next cell), so a few misfits are allowed; in a proportional
// line most characters miss, as the differences of advances add up along the line.
constexpr double fitShare = 0.85;
// A share of fitting characters that no proportional line reaches.
constexpr double nearlyAll = 0.95;

/// The least-squares line through the points (cell, middle) of the characters that `use` admits: the first cell's
/// middle and the pitch.
std::pair<double, double> fitLine(const std::vector<QRectF>& boxes, const std::vector<double>& cells,
    const std::vector<bool>& use)
{
    double n = 0, sumK = 0, sumC = 0, sumKK = 0, sumKC = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!use[i])
            continue;
        const double k = cells[i];
        const double c = boxes[i].center().x();
        n += 1;
        sumK += k;
        sumC += c;
        sumKK += k * k;
        sumKC += k * c;
    }
    const double denominator = n * sumKK - sumK * sumK;
    if (n < 2 || denominator == 0)
        return { 0, 0 };
    const double pitch = (n * sumKC - sumK * sumC) / denominator;
    return { (sumC - pitch * sumK) / n, pitch };
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct MarkShape {
    bool twoStrokes = false;
    bool leans = false;
};

/// Where a line's ink lies and how dark it is, for looking at the shapes in its cells.
class LineInk {
public:
    LineInk(const GrayBitmap& page, const std::vector<Vision::CharacterObservation>& characters)
        : m_page(page)
    {
        std::vector<double> bottoms;
        std::vector<double> tops;
        QRectF extent;
        for (const auto& character : characters) {
            extent = extent.united(character.boundingBox);
            // Letters and digits without descenders stand on the baseline; their tops give the line's x-height or
            // cap height, all the same for telling a raised mark.
            if (character.text.size() == 1 && character.text[0].isLetterOrNumber()
                && !QStringLiteral("gjpqyQ").contains(character.text[0])) {
                bottoms.push_back(character.boundingBox.bottom());
                tops.push_back(character.boundingBox.top());
            }
        }
        if (bottoms.empty())
            for (const auto& character : characters) {
                bottoms.push_back(character.boundingBox.bottom());
                tops.push_back(character.boundingBox.top());
            }
        m_baseline = median(bottoms);
        m_top = median(tops);
        std::vector<double> capitals;
        for (const auto& character : characters)
            if (character.text.size() == 1 && (character.text[0].isUpper() || character.text[0].isDigit())
                && !QStringLiteral("SQJ").contains(character.text[0]))
                capitals.push_back(character.boundingBox.height());
        m_capitalHeight = median(capitals);

        const PixelRange range = pixelRange(page, extent);
        std::array<int, 256> counts {};
        int darkest = 255;
        for (int y = range.y0; y < range.y1; ++y)
            for (int x = range.x0; x < range.x1; ++x) {
                ++counts[page.at(x, y)];
                darkest = std::min<int>(darkest, page.at(x, y));
            }
        const int ground = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
        // A third of the way from the ground to the ink: the soft edges of a thin stroke count, the ground's noise
        // does not.
        m_inkLevel = ground - (ground - darkest) / 3;
        m_coreLevel = ground - (ground - darkest) / 2;
        m_readable = ground - darkest >= 3 * edgeDifference;
    }

    bool readable() const { return m_readable; }
    double baseline() const { return m_baseline; }
    /// The height from the baseline to the top of the letters.
    double letterHeight() const { return std::max(1.0, m_baseline - m_top); }

    /// The part of a box above the middle of the letters.
    QRectF raisedPart(const QRectF& box) const
    {
        return box.intersected(QRectF(box.left(), box.top(), box.width(), m_baseline - 0.4 * letterHeight() - box.top()));
    }

    /// Whether a box lies wholly in the upper part of the letters, as quotes and backticks do.
    bool isRaised(const QRectF& box) const { return box.bottom() <= m_baseline - 0.4 * letterHeight(); }
    /// Whether a box is a flat stroke at or below the baseline, as an underscore is.
    bool isUnderscore(const QRectF& box, double pitch) const
    {
        return box.top() >= m_baseline - 1 && box.width() >= 0.5 * pitch && box.height() <= 0.3 * letterHeight();
    }

    bool isCoreInk(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < m_page.width && y < m_page.height && m_page.at(x, y) <= m_coreLevel;
    }

    bool isInk(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < m_page.width && y < m_page.height && m_page.at(x, y) <= m_inkLevel;
    }

    /// What an empty cell, columns x0 ..< x1, holds: an underscore (ink only at or below the baseline, with a row
    /// of it across most of the span), a raised mark the engine passed over, or a space.
    QChar emptyCell(int x0, int x1) const
    {
        if (x1 - x0 < 2)
            return QLatin1Char(' ');
        const int top = int(std::floor(m_baseline - 1.3 * letterHeight()));
        const int bottom = int(std::ceil(m_baseline + 0.6 * letterHeight()));
        QRect inked;
        int widestRow = 0;
        for (int y = top; y <= bottom; ++y) {
            int inkedInRow = 0;
            for (int x = x0; x < x1; ++x)
                if (isInk(x, y)) {
                    ++inkedInRow;
                    inked |= QRect(x, y, 1, 1);
                }
            if (y >= m_baseline - 1)
                widestRow = std::max(widestRow, inkedInRow);
        }
        if (inked.isEmpty())
            return QLatin1Char(' ');
        if (inked.top() >= m_baseline - 1)
            return 2 * widestRow >= x1 - x0 ? QLatin1Char('_') : QLatin1Char(' ');
        // Ink that reaches the span's sides is a neighbour's overhang, not a mark of this cell.
        if (inked.left() == x0 || inked.right() == x1 - 1)
            return QLatin1Char(' ');
        // Held to the top of the letters: a hyphen or the bar of a plus in a covered cell is raised a little too.
        if (inked.bottom() > m_baseline - 0.55 * letterHeight())
            return QLatin1Char(' ');
        const std::optional<MarkShape> mark = raisedMark(QRectF(inked));
        if (!mark)
            return QLatin1Char(' ');
        return mark->twoStrokes ? QLatin1Char('"') : mark->leans ? QLatin1Char('`') : QLatin1Char('\'');
    }

    /// The shape of a raised mark in `box`: whether it is two strokes side by side (a double quote) and, when it is
    /// one, whether it leans from the top left down to the right (a backtick) or stands upright (an apostrophe).
    /// None when the box is no raised mark.
    std::optional<MarkShape> raisedMark(const QRectF& box) const
    {
        // A mark that reaches down to the middle of the letters is no quote (a comma, a bracket).
        if (!isRaised(box))
            return std::nullopt;
        const PixelRange range = pixelRange(m_page, box.adjusted(-1, -1, 1, 1));
        if (range.x1 - range.x0 < 1 || range.y1 - range.y0 < 2)
            return std::nullopt;
        int inkedRows = 0, twoStrokeRows = 0;
        QRect inked;
        double topSum = 0, topCount = 0, bottomSum = 0, bottomCount = 0;
        const double middle = (range.y0 + range.y1) / 2.0;
        for (int y = range.y0; y < range.y1; ++y) {
            int runs = 0;
            bool inRun = false;
            for (int x = range.x0; x < range.x1; ++x) {
                // Strokes are counted on the dark core only: the soft edges of two close ticks touch.
                const bool core = isCoreInk(x, y);
                if (core && !inRun)
                    ++runs;
                inRun = core;
                if (isInk(x, y)) {
                    inked |= QRect(x, y, 1, 1);
                    (y < middle ? topSum : bottomSum) += x;
                    (y < middle ? topCount : bottomCount) += 1;
                }
            }
            bool anyInk = false;
            for (int x = range.x0; x < range.x1 && !anyInk; ++x)
                anyInk = isInk(x, y);
            inkedRows += anyInk ? 1 : 0;
            twoStrokeRows += runs >= 2 ? 1 : 0;
        }
        if (inkedRows == 0 || topCount == 0 || bottomCount == 0)
            return std::nullopt;
        const double lean = bottomSum / bottomCount - topSum / topCount;
        // Backticks are short as well: in some fonts hardly more than a dot, too small to lean.
        const bool squat = inked.height() * 10 <= inked.width() * 13;
        return MarkShape { 2 * twoStrokeRows >= inkedRows, lean >= 0.15 * (range.y1 - range.y0) || squat };
    }

    /// How many pixels of dark ink each row of `box` holds, from its first inked row to its last.
    std::vector<int> widthProfile(const QRectF& box) const
    {
        const PixelRange range = pixelRange(m_page, box);
        std::vector<int> widths;
        for (int y = range.y0; y < range.y1; ++y) {
            int width = 0;
            for (int x = range.x0; x < range.x1; ++x)
                width += isCoreInk(x, y) ? 1 : 0;
            if (width > 0 || !widths.empty())
                widths.push_back(width);
        }
        while (!widths.empty() && widths.back() == 0)
            widths.pop_back();
        return widths;
    }

    /// Whether the digit one that the engine read in `box` is drawn as a small letter l: its top is a flat serif
    /// no narrower than anything below it, where a one's top is a point its flag widens from.
    bool looksLikeLetterL(const QRectF& box) const
    {
        const std::vector<int> widths = widthProfile(box);
        if (widths.size() < 6)
            return false;
        std::vector<double> middle(widths.begin() + std::ptrdiff_t(widths.size() / 3),
            widths.begin() + std::ptrdiff_t(2 * widths.size() / 3));
        const double stem = median(middle);
        const int top = widths.front();
        const int flag = *std::max_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() * 2 / 5));
        // Where the top cannot tell (a flat-topped one), the one's foot is the wider, in the fonts whose l curls
        // at its foot; in those whose l has a foot as wide, the one is left as read.
        const int foot = widths.back();
        return flag <= top && top >= 1.5 * stem && 5 * foot < 8 * top;
    }

    /// Whether the bottom of `box` is a stroke across most of a cell, as the foot of an i or a 1 is.
    bool hasFoot(const QRectF& box, double pitch) const
    {
        const PixelRange range = pixelRange(m_page, box);
        for (int y = std::max(range.y0, range.y1 - std::max(2, (range.y1 - range.y0) / 5)); y < range.y1; ++y) {
            int run = 0;
            for (int x = range.x0; x < range.x1; ++x) {
                run = isCoreInk(x, y) ? run + 1 : 0;
                if (run >= 0.45 * pitch)
                    return true;
            }
        }
        return false;
    }

    /// Whether the box reaches below the baseline with a narrow stroke in its middle, as the stem of a dollar sign
    /// does; an S ends at the baseline.
    bool hasStem(const QRectF& box, double pitch) const
    {
        if (box.bottom() < m_baseline + 1)
            return false;
        const int x0 = int(std::floor(box.center().x() - 0.25 * pitch));
        const int x1 = int(std::ceil(box.center().x() + 0.25 * pitch));
        for (int y = int(std::ceil(m_baseline)); y < int(std::ceil(box.bottom())); ++y) {
            int inked = 0;
            for (int x = x0; x < x1; ++x)
                inked += isInk(x, y) ? 1 : 0;
            if (inked > 0 && inked <= 0.25 * pitch)
                return true;
        }
        return false;
    }

    /// Whether a box is clearly lower than the line's capitals and digits, as the small letters are.
    bool isAsLowAsSmallLetters(const QRectF& box) const
    {
        return m_capitalHeight > 0 && box.height() <= 0.85 * m_capitalHeight;
    }

    /// Whether the ink in a box's middle is taller than the line's capitals by more than their overshoot, as a dollar
    /// sign's stem makes it at both ends. The ink, not the box: the engine at times draws an S's box far taller than
    /// its glyph.
    bool isTallerThanCapitals(const QRectF& box, double pitch) const
    {
        if (m_capitalHeight <= 0 || box.height() < m_capitalHeight + std::max(2.0, 0.15 * m_capitalHeight))
            return false;
        const int x0 = int(std::floor(box.center().x() - 0.25 * pitch));
        const int x1 = int(std::ceil(box.center().x() + 0.25 * pitch));
        int first = -1;
        int last = -1;
        for (int y = int(std::floor(box.top())) - 1; y <= int(std::ceil(box.bottom())); ++y)
            for (int x = x0; x < x1; ++x)
                if (isInk(x, y)) {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
        // A round S overshoots the capitals by a few hundredths at most; a small dollar's stem adds a pixel or two.
        return first >= 0 && last - first + 1 >= m_capitalHeight + std::max(1.5, 0.1 * m_capitalHeight);
    }

    /// Whether a narrow stroke hangs below the baseline around `middleX`, as the tail of a semicolon or the stem of a
    /// dollar sign does; an underscore, as wide as its cell, is no such stroke.
    bool hasTail(double middleX, double pitch) const
    {
        const int x0 = int(std::floor(middleX - 0.25 * pitch));
        const int x1 = int(std::ceil(middleX + 0.25 * pitch));
        const int y0 = int(std::ceil(m_baseline)) + 1;
        const int y1 = int(std::ceil(m_baseline + 0.35 * letterHeight()));
        bool tail = false;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x < x1; ++x) {
                if (!isInk(x, y))
                    continue;
                int left = x, right = x;
                while (left > 0 && isInk(left - 1, y))
                    --left;
                while (isInk(right + 1, y))
                    ++right;
                // Part of an underscore, here or in the next cell.
                if (right - left + 1 > 0.5 * pitch)
                    return false;
                tail = true;
                x = right;
            }
        return tail;
    }

private:
    const GrayBitmap& m_page;
    double m_baseline = 0;
    double m_top = 0;
    /// The height of the line's capitals and digits; 0 when it has none.
    double m_capitalHeight = 0;
    int m_inkLevel = 0;
    int m_coreLevel = 0;
    bool m_readable = false;
};

bool isQuoteLike(const QString& text)
{
    static const QString marks = QStringLiteral("\"'`\u00B4\u00B0\u2018\u2019\u201A\u201B\u201C\u201D\u201E\u201F\u2032\u2033");
    return text.size() == 1 && marks.contains(text[0]);
}

/// What the engine reads a zero as, at small sizes and with its dot or slash: the letter O, an at sign, the
/// registered and copyright signs.
bool isZeroLike(QChar c)
{
    return c == u'O' || c == u'o' || c == u'@' || c == u'\u00AE' || c == u'\u00A9';
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

/// A prefixed literal ("0x" hexadecimal, "0b" binary, "0o" octal) as code has it: the misread zero of the prefix and
/// the zeros and ones of its digits (an l or I among hexadecimal digits) put right; none when the token is no such
/// literal. A 9 before the x is a zero too: no literal begins that way.
std::optional<QString> prefixedLiteral(const QString& token)
{
    if (token.size() < 3)
        return std::nullopt;
    const bool hex = token[1] == u'x' || token[1] == u'X';
    const bool binary = token[1] == u'b' || token[1] == u'B';
    // Only the small o: a capital one after a zero is more often a zero read twice.
    const bool octal = token[1] == u'o';
    // A small o before a b or an o begins names (`ob1`) more often than it is a zero.
    if (!(token[0] == u'0' || (isZeroLike(token[0]) && (hex || token[0] != u'o')) || (hex && token[0] == u'9'))
        || !(hex || binary || octal))
        return std::nullopt;
    qsizetype end = token.size();
    // C's suffixes of unsigned and long literals.
    if (hex)
        while (end > 2 && QStringLiteral("uUlL").contains(token[end - 1]))
            --end;
    if (end <= 2)
        return std::nullopt;
    QString literal = token;
    literal[0] = u'0';
    for (qsizetype i = 2; i < end; ++i) {
        QChar c = isZeroLike(token[i]) ? u'0' : token[i] == u'l' || token[i] == u'I' ? u'1' : token[i];
        const bool digit = hex ? isHexDigit(c) : binary ? (c == u'0' || c == u'1') : (c >= u'0' && c <= u'7');
        if (!digit)
            return std::nullopt;
        literal[i] = c;
    }
    return literal;
}

bool isNumber(const QString& token)
{
    bool digit = false;
    for (QChar c : token) {
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (!isZeroLike(c))
            return false;
    }
    return digit;
}

/// A character of a code line as code has it, told by its shape where the engine's reading is typographic or
/// a usual confusion at small sizes.
QString asCode(const QString& text, const QRectF& box, const LineInk& ink, double pitch, bool shortLine,
    bool digitBeside, bool braceAfter, const GlyphShapes* shapes)
{
    if (text.size() != 1)
        return text;
    const QChar c = text[0];
    // A mark in the upper part of the line that is one tick or two: a quote or a backtick, whatever the engine made
    // of it. A degree sign or an asterisk as narrow as a tick is one too; wider, it is what it says.
    const bool tickSized = box.width() <= 0.45 * pitch && QStringLiteral("\u00B0%*^").contains(c);
    // Signs the engine makes of a raised mark at the end of a word, whatever their width.
    const bool raisedSign = QStringLiteral("\u00AE\u00A9\u2122").contains(c);
    if (isQuoteLike(text) || tickSized || raisedSign) {
        // The engine's box of a quote at times reaches down into the letters; what it read is a raised mark all
        // the same, so only the raised part of its box is looked at.
        const std::optional<MarkShape> mark = ink.raisedMark(isQuoteLike(text) ? ink.raisedPart(box) : box);
        if (!mark)
            return text;
        // The engine tells a double quote from a single one well; it is the typographic forms and the backtick it
        // gets wrong. A reading as a double quote stands unless the mark is as narrow as one tick.
        const bool readAsDouble = QStringLiteral("\"\u201C\u201D\u201E\u201F\u2033").contains(c);
        if (mark->twoStrokes || (readAsDouble && box.width() >= 0.35 * pitch))
            return c == u'\u00B0' ? text : QStringLiteral("\"");
        return mark->leans ? QStringLiteral("`") : QStringLiteral("'");
    }
    const double middleX = box.center().x();
    // A zero as low as the small letters is the o of an octal literal's prefix (`0o17`).
    if (c == u'0' && ink.isAsLowAsSmallLetters(box))
        return QStringLiteral("o");
    if (c == u'1' && !digitBeside) {
        // The page's own l and one tell best; where it shows too few of them, the shape of the top.
        const std::optional<bool> letterL = shapes ? shapes->isLetterL(ink.widthProfile(box)) : std::nullopt;
        if (letterL ? *letterL : ink.looksLikeLetterL(box))
            return QStringLiteral("l");
    }
    // A shell's or a template's `${`: there a box that reaches below the baseline at all is a dollar sign's.
    if (c == u'S'
        && (ink.hasTail(middleX, pitch) || ink.hasStem(box, pitch) || ink.isTallerThanCapitals(box, pitch)
            || (braceAfter && box.bottom() >= ink.baseline() + 1)))
        return QStringLiteral("$");
    // The engine's box of a semicolon reaches down its tail, so on a line of one or two characters the baseline is
    // not known; there the lack of the foot that an i has in monospaced fonts tells it.
    if (c == u'i' && !ink.hasFoot(box, pitch) && (ink.hasTail(middleX, pitch) || shortLine))
        return QStringLiteral(";");
    if ((c == u'-' || c == u'\u2014' || c == u'\u2013' || c == u'.') && ink.isUnderscore(box, pitch))
        return QStringLiteral("_");
    return text;
}

/// The cell of each character, left to right. A character whose box fits its cell takes that cell. One whose box
/// strayed (its middle off the grid, or wider than a cell and a half) takes the cell its left edge is in, which the
/// engine gets right more often than the right edge, kept after the one before it and before those that follow.
std::vector<int> cellsOf(const std::vector<QRectF>& boxes, const CellGrid& grid)
{
    const std::size_t n = boxes.size();
    std::vector<double> position(n);
    std::vector<bool> fits(n);
    for (std::size_t i = 0; i < n; ++i) {
        position[i] = (boxes[i].center().x() - grid.origin) / grid.pitch - 0.5;
        fits[i] = std::abs(position[i] - std::round(position[i])) <= fitTolerance
            && boxes[i].width() <= 1.5 * grid.pitch;
    }
    std::vector<int> cells(n);
    for (std::size_t i = 0; i < n; ++i) {
        int cell = int(std::lround(position[i]));
        if (!fits[i]) {
            cell = int(std::floor((boxes[i].left() - grid.origin) / grid.pitch + 0.2));
            std::size_t next = i + 1;
            while (next < n && !fits[next])
                ++next;
            if (next < n)
                cell = std::min(cell, int(std::lround(position[next])) - int(next - i));
        }
        // Two characters that both fit one cell are two readings of one glyph; the caller keeps one.
        const bool shared = i > 0 && fits[i] && fits[i - 1] && cell == cells[i - 1];
        cells[i] = i > 0 && !shared ? std::max(cell, cells[i - 1] + 1) : cell;
    }
    return cells;
}

/// The engine's word breaks as the cells hold them.
struct WordBreaks {
    /// False when the characters do not spell the engine's text: nothing below is known.
    bool read = false;
    /// The breaks (those beside an underscore aside) and those with an empty cell in them.
    int count = 0;
    int spaced = 0;
    /// For each character, whether the engine saw a space before it (empty when not `read`).
    std::vector<bool> spaceBefore;
    /// A break between two letters or digits with no empty cell in it, yet half a cell or more between their
    /// boxes: a proportional line's space, narrower than a cell. (Beside a colon, a dot or a quote, narrow marks
    /// that leave wide gaps in their cells, a break tells nothing.)
    bool narrowSpace = false;

    /// Whether nearly all the breaks have an empty cell in them, as the spaces of a monospaced line do. The advances
    /// of a proportional line may line up well enough with some pitch, but its spaces are narrower than a letter and
    /// leave no cell empty.
    bool fallOnEmptyCells() const { return read && 10 * spaced >= 7 * count; }
};

WordBreaks wordBreaks(const std::vector<Vision::CharacterObservation>& characters, const QString& engineText,
    const std::vector<int>& cells, double pitch)
{
    const auto isWordCharacter = [](const QString& text) { return text.size() == 1 && text[0].isLetterOrNumber(); };
    WordBreaks breaks;
    breaks.spaceBefore.resize(characters.size());
    qsizetype at = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        bool space = false;
        while (at < engineText.size() && engineText[at].isSpace()) {
            space = true;
            ++at;
        }
        if (!engineText.mid(at).startsWith(characters[i].text))
            return WordBreaks {};
        at += characters[i].text.size();
        breaks.spaceBefore[i] = space;
        // The engine parts an underscore from its word as if it were a space: such a break tells nothing.
        const bool underscore = i > 0
            && (characters[i].text == QLatin1String("_") || characters[i - 1].text == QLatin1String("_"));
        if (space && i > 0 && !underscore) {
            ++breaks.count;
            const bool empty = cells[i] - cells[i - 1] >= 2;
            breaks.spaced += empty ? 1 : 0;
            const double gap = characters[i].boundingBox.left() - characters[i - 1].boundingBox.right();
            breaks.narrowSpace = breaks.narrowSpace
                || (!empty && gap >= 0.5 * pitch && isWordCharacter(characters[i - 1].text)
                    && isWordCharacter(characters[i].text));
        }
    }
    breaks.read = true;
    return breaks;
}

/// The engine at times reads a dollar sign twice, as an S and as itself, in boxes that overlap: the stem it saw
/// makes it the dollar sign, and the S leaves the characters and the line's text.
std::pair<std::vector<Vision::CharacterObservation>, QString> withoutDoubleDollars(
    std::vector<Vision::CharacterObservation> characters, QString text)
{
    const auto isS = [&](std::size_t i) { return characters[i].text == QLatin1String("S"); };
    const auto overlapsDollar = [&](std::size_t i, std::size_t j) {
        const QRectF& a = characters[i].boundingBox;
        const QRectF& b = characters[j].boundingBox;
        const double overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
        return characters[j].text == QLatin1String("$") && overlap >= 0.5 * std::min(a.width(), b.width());
    };
    qsizetype at = 0;
    for (std::size_t i = 0; i < characters.size();) {
        while (at < text.size() && text[at].isSpace())
            ++at;
        // Characters that do not spell the text are left as they are; the caller finds them out.
        if (!QStringView(text).mid(at).startsWith(characters[i].text))
            break;
        if (isS(i) && ((i + 1 < characters.size() && overlapsDollar(i, i + 1)) || (i > 0 && overlapsDollar(i, i - 1)))) {
            text.remove(at, 1);
            characters.erase(characters.begin() + std::ptrdiff_t(i));
            continue;
        }
        at += characters[i].text.size();
        ++i;
    }
    return { std::move(characters), std::move(text) };
}

} // namespace

std::optional<bool> GlyphShapes::isLetterL(const std::vector<int>& profile) const
{
    if (letterL.empty() || one.empty() || profile.empty())
        return std::nullopt;
    const auto nearest = [&](const std::vector<std::vector<int>>& samples) {
        int best = std::numeric_limits<int>::max();
        for (const auto& sample : samples) {
            int distance = 0;
            for (std::size_t row = 0; row < std::max(sample.size(), profile.size()); ++row)
                distance += std::abs((row < sample.size() ? sample[row] : 0) - (row < profile.size() ? profile[row] : 0));
            best = std::min(best, distance);
        }
        return best;
    };
    const int toL = nearest(letterL);
    const int toOne = nearest(one);
    if (toL == toOne)
        return std::nullopt;
    return toL < toOne;
}

GlyphShapes glyphShapes(const std::vector<std::vector<Vision::CharacterObservation>>& lines, const GrayBitmap& page)
{
    GlyphShapes shapes;
    for (const auto& characters : lines) {
        std::optional<LineInk> ink;
        for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
            const auto& character = characters[i];
            const QRectF& box = character.boundingBox;
            // Neighbours close enough to stand in the next cells, all of one kind with it.
            const auto beside = [&](std::size_t j, bool (QChar::*kind)() const) {
                return characters[j].text.size() == 1 && (characters[j].text[0].*kind)()
                    && std::abs(characters[j].boundingBox.center().x() - box.center().x()) < box.height();
            };
            const bool sureL = character.text == QLatin1String("l") && beside(i - 1, &QChar::isLetter)
                && beside(i + 1, &QChar::isLetter);
            const bool sureOne = character.text == QLatin1String("1")
                && (beside(i - 1, &QChar::isDigit) || beside(i + 1, &QChar::isDigit));
            if (!sureL && !sureOne)
                continue;
            if (!ink)
                ink.emplace(page, characters);
            if (!ink->readable())
                break;
            std::vector<int> profile = ink->widthProfile(box);
            if (!profile.empty())
                (sureL ? shapes.letterL : shapes.one).push_back(std::move(profile));
        }
    }
    return shapes;
}

int CellGrid::cellOf(const QRectF& box) const
{
    return int(std::floor((box.center().x() - origin) / pitch));
}

std::optional<CellGrid> cellGrid(const std::vector<QRectF>& boxes)
{
    if (boxes.size() < minimumCharacters)
        return std::nullopt;
    std::vector<double> advances;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        const double advance = boxes[i].center().x() - boxes[i - 1].center().x();
        if (advance > 0)
            advances.push_back(advance);
    }
    // Most neighbours in a line of code are in neighbouring cells: the usual advance is one cell, or near it.
    const double guess = median(advances);
    if (guess <= 0)
        return std::nullopt;
    // Each character is placed from the last one whose box is no wider than a cell. A box the engine stretched over
    // two glyphs (`&&` read twice, once as one wide `&`) has its middle between two cells: counted from, it would
    // shift every cell after it by one, as punctuation-heavy lines have many such boxes.
    const auto narrow = [&](std::size_t i) { return boxes[i].width() <= 1.3 * guess; };
    std::vector<double> cells { 0 };
    std::vector<bool> fits(boxes.size(), true);
    std::size_t anchor = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        fits[i] = narrow(i);
        // A wide box is placed by its left edge, which the engine gets right more often.
        const double middle = fits[i] ? boxes[i].center().x() : boxes[i].left() + guess / 2;
        cells.push_back(std::max(cells.back(),
            cells[anchor] + std::max(0.0, std::round((middle - boxes[anchor].center().x()) / guess))));
        if (fits[i] || !narrow(anchor))
            anchor = i;
    }
    fits[0] = narrow(0);
    if (cells.back() == 0)
        return std::nullopt;

    // The slope of the line through (cell, middle) is the pitch, measured over the whole line; fitted again without
    // the characters whose boxes strayed from it.
    auto [first, pitch] = fitLine(boxes, cells, fits);
    std::size_t fitting = 0;
    for (int round = 0; round < 2; ++round) {
        if (!(pitch > 0) || std::abs(pitch - guess) > 0.15 * guess)
            return std::nullopt;
        fitting = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            fits[i] = std::abs(boxes[i].center().x() - (first + pitch * cells[i])) <= fitTolerance * pitch;
            fitting += fits[i] ? 1 : 0;
        }
        if (round == 0)
            std::tie(first, pitch) = fitLine(boxes, cells, fits);
    }
    if (double(fitting) < fitShare * double(boxes.size()))
        return std::nullopt;
    return CellGrid { first - pitch / 2, pitch, double(fitting) / double(boxes.size()) };
}

std::optional<CellGrid> cellGrid(const std::vector<QRectF>& boxes, double pitch)
{
    if (boxes.empty() || !(pitch > 0))
        return std::nullopt;
    // Where the first character's cell starts, averaged over the characters placed in cells from it.
    const double start = boxes.front().center().x();
    double sum = 0;
    for (const QRectF& box : boxes)
        sum += box.center().x() - pitch * std::round((box.center().x() - start) / pitch);
    const double first = sum / double(boxes.size());
    for (const QRectF& box : boxes) {
        const double offset = (box.center().x() - first) / pitch;
        if (std::abs(offset - std::round(offset)) > fitTolerance || box.width() > 1.5 * pitch)
            return std::nullopt;
    }
    return CellGrid { first - pitch / 2, pitch, 1 };
}

std::optional<QString> cellReading(const std::vector<Vision::CharacterObservation>& engineCharacters,
    const QString& engineLine, const GrayBitmap& page, std::optional<double> pagePitch, const GlyphShapes* shapes)
{
    // Named, not a structured binding: clang 14 (the fuzz build) does not let a lambda capture a binding.
    const auto readOnce = withoutDoubleDollars(engineCharacters, engineLine);
    const std::vector<Vision::CharacterObservation>& characters = readOnce.first;
    const QString& engineText = readOnce.second;
    std::vector<QRectF> boxes;
    boxes.reserve(characters.size());
    for (const auto& character : characters)
        boxes.push_back(character.boundingBox);
    std::optional<CellGrid> grid = cellGrid(boxes);
    // A line too short to show its own pitch (a closing brace and semicolon) is read in the page's.
    if (!grid && pagePitch && boxes.size() < minimumCharacters)
        grid = cellGrid(boxes, *pagePitch);
    if (!grid)
        return std::nullopt;
    const LineInk ink(page, characters);
    const double pitch = grid->pitch;

    const std::vector<int> cells = cellsOf(boxes, *grid);
    // Two readings of one glyph overlap; two glyphs side by side in one cell are a proportional font's narrow
    // letters (the `tt` of "Settings"), whose advances only happened to line up with some pitch.
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        if (cells[i] != cells[i - 1])
            continue;
        const double overlap = std::min(boxes[i].right(), boxes[i - 1].right()) - std::max(boxes[i].left(), boxes[i - 1].left());
        const auto isLetter = [](const QString& text) { return !text.isEmpty() && text.front().isLetter(); };
        const bool twoLetters = isLetter(characters[i].text) && isLetter(characters[i - 1].text);
        if (twoLetters || overlap < 0.8 * std::min(boxes[i].width(), boxes[i - 1].width()))
            return std::nullopt;
    }
    const bool shortLine = boxes.size() < minimumCharacters;
    // A space narrower than a cell is a proportional line's: read cell by cell, the line would lose it ("Lastsaved
    // 3minutes ago"). A line whose boxes all but fit needs no more proof; one that fits only well enough must have
    // its spaces where the cells are empty, as a proportional line does not.
    const WordBreaks breaks = wordBreaks(characters, engineText, cells, pitch);
    if (breaks.narrowSpace || (grid->share < nearlyAll && !breaks.fallOnEmptyCells()))
        return std::nullopt;
    QString text;
    std::optional<int> lastCell;
    qsizetype lastStart = 0;
    double lastConfidence = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto& character = characters[i];
        const QRectF& box = character.boundingBox;
        const int cell = cells[i];
        if (i > 0 && cell == cells[i - 1]) {
            // One cell holds one character: the surer of the engine's two readings.
            if (character.confidence > lastConfidence) {
                text.truncate(lastStart);
                text.append(
                    ink.readable() ? asCode(character.text, box, ink, pitch, shortLine, false, false, shapes) : character.text);
                lastConfidence = character.confidence;
            }
            continue;
        }
        if (lastCell) {
            for (int empty = *lastCell + 1; empty < cell; ++empty) {
                // Clear of the cell's edges, where a neighbour's overhang or its anti-aliasing may reach.
                const double left = grid->origin + empty * pitch;
                text.append(ink.readable()
                        ? ink.emptyCell(int(std::ceil(left + 0.15 * pitch)), int(std::floor(left + 0.85 * pitch)))
                        : QLatin1Char(' '));
            }
        }
        // A box wide enough to cover the next cell is often the engine's one reading of two glyphs (`&&` read as
        // `&`, `!` and a backtick read as `!`): the covered cells give back only what their shapes show for sure.
        // A box that strayed from the grid may hold its character in any of its cells: it goes to the first that
        // holds no such mark.
        const int reach = int(std::floor((box.right() - 0.3 * pitch - grid->origin) / pitch));
        int last = std::max(cell, i + 1 < characters.size() ? std::min(reach, cells[i + 1] - 1) : reach);
        // A space the engine saw after the character keeps the empty cell before the next one, into which a wide
        // letter's box may reach (the w of "Preview closes").
        if (i + 1 < breaks.spaceBefore.size() && breaks.spaceBefore[i + 1] && cells[i + 1] - cell >= 2)
            last = std::min(last, cells[i + 1] - 2);
        const double position = (box.center().x() - grid->origin) / pitch - 0.5;
        const bool stray = box.width() > 1.5 * pitch || std::abs(position - std::round(position)) > fitTolerance;
        // A one beside a digit is part of a number, whatever its shape.
        const auto isDigitAt = [&](std::size_t j) {
            return j < characters.size() && cells[j] - cell == int(j) - int(i) && characters[j].text.size() == 1
                && characters[j].text[0].isDigit();
        };
        const bool digitBeside = isDigitAt(i - 1) || isDigitAt(i + 1);
        const bool braceAfter = i + 1 < characters.size() && cells[i + 1] == cell + 1
            && characters[i + 1].text == QLatin1String("{");
        const QString reading = ink.readable()
            ? asCode(character.text, box, ink, pitch, shortLine, digitBeside, braceAfter, shapes)
            : character.text;
        bool placed = false;
        for (int covered = cell; covered <= last; ++covered) {
            QChar shape = u' ';
            if (ink.readable() && (covered > cell || (stray && !isQuoteLike(character.text)))) {
                const double left = grid->origin + covered * pitch;
                shape = ink.emptyCell(int(std::ceil(left + 0.15 * pitch)), int(std::floor(left + 0.85 * pitch)));
            }
            if (!placed && (shape == u' ' || covered == last)) {
                lastStart = text.size();
                text.append(reading);
                placed = true;
            } else if (shape != u' ') {
                text.append(shape);
            }
        }
        lastCell = last;
        lastConfidence = character.confidence;
    }
    return withDigitZeros(text);
}

QString withDigitZeros(const QString& text)
{
    QString result = text;
    const auto isTokenCharacter = [](QChar c) { return c.isLetterOrNumber() || isZeroLike(c); };
    qsizetype start = 0;
    while (start < result.size()) {
        if (!isTokenCharacter(result[start])) {
            ++start;
            continue;
        }
        qsizetype end = start;
        while (end < result.size() && isTokenCharacter(result[end]))
            ++end;
        const QString token = result.mid(start, end - start);
        const QChar before = start > 0 ? result[start - 1] : QChar();
        const bool fraction = (end + 1 < result.size() && result[end] == u'.' && result[end + 1].isDigit())
            || (start >= 2 && before == u'.' && result[start - 2].isDigit());
        // A lone zero-like mark is a zero where a number stands: not an email's at sign (inside a token), not the
        // shell's "$@", and a lone letter O only beside a decimal point.
        const bool loneZero = token.size() == 1 && isZeroLike(token[0]) && before != u'$'
            && ((token[0] != u'O' && token[0] != u'o') || fraction);
        if (const std::optional<QString> literal = prefixedLiteral(token)) {
            result.replace(start, end - start, *literal);
        } else if (isNumber(token) || loneZero) {
            for (qsizetype i = start; i < end; ++i)
                if (isZeroLike(result[i]))
                    result[i] = u'0';
        } else {
            // A sign before a digit inside a word starts a number there, as the zero of a format's "%02d" does; the
            // letter O may begin a name's digits.
            for (qsizetype i = start; i + 1 < end; ++i)
                if (isZeroLike(result[i]) && !result[i].isLetter() && result[i + 1].isDigit())
                    result[i] = u'0';
        }
        start = end;
    }
    return result;
}

} // namespace RecognitionKit::CodeLines

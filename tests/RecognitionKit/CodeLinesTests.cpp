#include "RecognitionKit/CodeLines.h"
#include "RecognitionKit/TextRecognizer.h"

#include "Platform/Async/Run.h"

#include "TextPages.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace RecognitionKit;
using Vision::CharacterObservation;

namespace {

// A made-up monospaced line: cells 20 pixels wide from x = 10, letters from y = 10 down to the baseline at y = 30.
constexpr int pitch = 20;
constexpr int left = 10;
constexpr int baseline = 30;

QRectF cellBox(int cell, int top = 10, int bottom = baseline, double inset = 3)
{
    return QRectF(left + cell * pitch + inset, top, pitch - 2 * inset, bottom - top);
}

/// The page and the engine's characters for `cells`: a letter or digit draws the outline of a block in its cell; ' ' leaves
/// the cell empty; '_' draws an underscore the engine missed; '`', '\'' and '"' draw a raised backtick, upright
/// tick or two ticks that the engine read as the character in `readings` at the same place.
struct MadeUpLine {
    GrayBitmap page;
    std::vector<CharacterObservation> characters;
    QString engineText;
};

MadeUpLine madeUpLine(const QString& cells, const QString& readings)
{
    QImage image(left * 2 + pitch * int(cells.size()), 50, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    MadeUpLine line;
    bool spaceBefore = false;
    for (int i = 0; i < int(cells.size()); ++i) {
        const QChar c = cells[i];
        const double x = left + i * pitch;
        QRectF box = cellBox(i);
        if (c == u' ') {
            spaceBefore = true;
            continue;
        }
        if (c == u'_') {
            painter.drawRect(QRectF(x, baseline + 3, pitch, 2));
            spaceBefore = true;
            continue;
        }
        if (c == u'`' || c == u'\'' || c == u'"') {
            QPen pen(Qt::black, 2.5);
            painter.setPen(pen);
            if (c == u'`') {
                painter.drawLine(QPointF(x + 8, 10), QPointF(x + 12, 16));
                box = QRectF(x + 7, 9, 6, 8);
            } else if (c == u'\'') {
                painter.drawLine(QPointF(x + 10, 10), QPointF(x + 10, 16));
                box = QRectF(x + 9, 9, 3, 8);
            } else {
                painter.drawLine(QPointF(x + 6, 10), QPointF(x + 6, 16));
                painter.drawLine(QPointF(x + 14, 10), QPointF(x + 14, 16));
                box = QRectF(x + 5, 9, 10, 8);
            }
            painter.setPen(Qt::NoPen);
        } else {
            painter.setPen(QPen(Qt::black, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cellBox(i).adjusted(1, 1, -1, -1));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            if (c == u'$')
                painter.drawRect(QRectF(x + 9, baseline, 2, 5));
        }
        if (spaceBefore && !line.engineText.isEmpty())
            line.engineText += u' ';
        spaceBefore = false;
        const QString reading = readings[i] == u'.' ? QString(c) : QString(readings[i]);
        line.engineText += reading;
        line.characters.push_back(CharacterObservation { reading, box, 0.9 });
    }
    painter.end();
    line.page = *GrayBitmap::fromImage(image);
    return line;
}

} // namespace

TEST(CodeLines, EmptyCellsAndMarksAreReadFromTheirShape)
{
    struct Case {
        const char* cells; // what the page shows
        const char* readings; // what the engine read in each cell ('.' for the same)
        const char* expected;
    };
    const Case cases[] = {
        { "keep_settings", ".............", "keep_settings" },
        { "keep  settings", "..............", "keep  settings" },
        { "a`bcd` e'f'", ".\u201C...\u00B0..\u2018.\u2019", "a`bcd` e'f'" },
        { "say \"hi\" now", "....\u201C..\u201D....", "say \"hi\" now" },
        { "echo $HOME", ".....S....", "echo $HOME" },
        { "run `ls` \"x\"", "....\u00AE..\u00A9.\u2122.\u2122", "run `ls` \"x\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        const MadeUpLine line = madeUpLine(QString::fromUtf8(c.cells), QString::fromUtf8(c.readings));
        EXPECT_EQ(CodeLines::cellReading(line.characters, line.engineText, line.page).value_or("-").toStdString(),
            c.expected);
    }
}

TEST(CodeLines, AProportionalLineThatFitsAPitchKeepsTheSpacesTheEngineSaw)
{
    // The advances of a proportional line may happen to fit a pitch. Its spaces are narrower than a cell: between
    // "Last" and "saved" no cell is empty, though half a cell lies between the two boxes. Such a line is the
    // engine's to read.
    MadeUpLine narrow = madeUpLine(QStringLiteral("Lastsaved here and there"), QString(24, u'.'));
    narrow.characters[3].boundingBox = QRectF(left + 3 * pitch + 2, 10, 8, 20);
    narrow.characters[4].boundingBox = QRectF(left + 4 * pitch + 2, 10, 8, 20);
    narrow.engineText = QStringLiteral("Last saved here and there");
    EXPECT_EQ(CodeLines::cellReading(narrow.characters, narrow.engineText, narrow.page), std::nullopt);

    struct Case {
        const char* cells;
        int character; // whose box is widened
        double left, right; // by how much of a cell on each side
    };
    const Case cases[] = {
        // The box of a wide letter reaches on into the space after it (the w of "Preview closes").
        { "Preview closes after the hour", 6, 0, 0.6 },
        // An underscore the engine took for a space under a wide box is still read from its cell.
        { "log_file = path + name + ext", 3, 1, 0.2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        const QString cells = QString::fromUtf8(c.cells);
        MadeUpLine line = madeUpLine(cells, QString(cells.size(), u'.'));
        line.characters[std::size_t(c.character)].boundingBox.adjust(-c.left * pitch, 0, c.right * pitch, 0);
        EXPECT_EQ(CodeLines::cellReading(line.characters, line.engineText, line.page).value_or("-").toStdString(), c.cells);
    }
}

TEST(CodeLines, ADollarSignReadTwiceIsReadOnce)
{
    // The engine read the dollar sign as an S too, in a box that overlaps the dollar sign's.
    MadeUpLine line = madeUpLine(QStringLiteral("echo $HOME"), QStringLiteral(".........."));
    const auto dollar = std::find_if(line.characters.begin(), line.characters.end(),
        [](const CharacterObservation& c) { return c.text == QLatin1String("$"); });
    ASSERT_NE(dollar, line.characters.end());
    const QRectF box = dollar->boundingBox;
    // The engine's dollar box reaches into the next cell, the S box into the one before: they fit no cell together.
    dollar->boundingBox = box.adjusted(0, 0, 4, 0);
    line.characters.insert(dollar, CharacterObservation { QStringLiteral("S"), box.translated(-6, 0), 0.95 });
    line.engineText = QStringLiteral("echo S$HOME");
    EXPECT_EQ(CodeLines::cellReading(line.characters, line.engineText, line.page).value_or("-").toStdString(), "echo $HOME");
}

TEST(CodeLines, OnlyLinesWithEqualAdvancesAreMonospaced)
{
    std::vector<QRectF> monospaced;
    for (int cell : { 0, 1, 2, 3, 5, 6, 7, 9, 10 })
        monospaced.push_back(cellBox(cell, 10, baseline, cell % 2 ? 2 : 4));
    const auto grid = CodeLines::cellGrid(monospaced);
    ASSERT_TRUE(grid);
    EXPECT_NEAR(grid->pitch, pitch, 0.5);
    EXPECT_NEAR(grid->origin, left, 1);

    // The engine at times reads two glyphs twice, once as one box over both cells (`&&`) and once as the second
    // glyph alone: the cells after them stay where they are.
    std::vector<QRectF> doubled;
    for (int cell : { 0, 1, 2, 3, 4 })
        doubled.push_back(cellBox(cell));
    doubled.push_back(cellBox(5).translated(0.4, 0));
    doubled.push_back(QRectF(left + 8 * pitch - 18, 10, 36, 20));
    doubled.push_back(cellBox(8).translated(-0.2, 0));
    for (int cell : { 10, 11, 12, 13, 15, 16, 17 })
        doubled.push_back(cellBox(cell));
    const auto doubledGrid = CodeLines::cellGrid(doubled);
    ASSERT_TRUE(doubledGrid);
    EXPECT_NEAR(doubledGrid->pitch, pitch, 0.5);

    // Advances of a proportional font: narrow and wide letters side by side.
    std::vector<QRectF> proportional;
    double x = 10;
    for (double width : { 6, 14, 5, 12, 18, 6, 9, 14, 5, 16, 7, 12 }) {
        proportional.push_back(QRectF(x, 10, width - 1, 20));
        x += width;
    }
    EXPECT_FALSE(CodeLines::cellGrid(proportional));
    EXPECT_FALSE(CodeLines::cellGrid({ cellBox(0), cellBox(1), cellBox(2) }));
}

TEST(CodeLines, ZerosInNumbersAndHexLiteralsAreDigits)
{
    const std::pair<const char*, const char*> cases[] = {
        { "mask = Ox1F | @x0A | 9x50;", "mask = 0x1F | 0x0A | 0x50;" },
        { "n & ~OxFFFu", "n & ~0xFFFu" },
        { "port = 8O8O, size = 1O24", "port = 8080, size = 1024" },
        { "int i = @; x = \u00AE.5f; y = O.75", "int i = 0; x = 0.5f; y = 0.75" },
        { "let mask = @b1010 | 0o17 | OxlF | 0x7FFFl;", "let mask = 0b1010 | 0o17 | 0x1F | 0x7FFFl;" },
        { "printf(\"%d:%@2d\", m, s); sz = \u00A916;", "printf(\"%d:%02d\", m, s); sz = 016;" },
        // Words, the shell's "$@", an address and a lone letter O keep their letters.
        { "Oxford FOO \"$@\" me@host.org x = O;", "Oxford FOO \"$@\" me@host.org x = O;" },
        { "Obelix Oops Ox0ver IO2 ob1", "Obelix Oops Ox0ver IO2 ob1" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CodeLines::withDigitZeros(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

// Small pages drawn here and read by the real engine: code comes back exactly as written, prose keeps its
// typographic quotes, interface text its spaces and dots.
TEST(CodeLines, RenderedLinesComeBackExact)
{
    struct Case {
        const char* text;
        const char* family;
        int pixelSize;
        TextPages::Ground ground;
    };
    const Case cases[] = {
        { "int keep_settings = read_flag(capture_area, file_name);", "DejaVu Sans Mono", 13, TextPages::Ground::light },
        { "echo \"Saved `date +%F` to '$HOME'\" >> backup_log.txt", "DejaVu Sans Mono", 14, TextPages::Ground::light },
        { "echo \"Saved `date +%F` to '$HOME'\" >> backup_log.txt", "Liberation Mono", 13, TextPages::Ground::dark },
        { "const uint32_t masks[] = {0x1F, 0xCAFE0000, 0x7FFF};", "Hack", 12, TextPages::Ground::dark },
        { "for file_name in *.png; do mv \"$file_name\" old_$file_name; done", "Hack", 13, TextPages::Ground::light },
        { "find . -name '*_test.go' | xargs wc -l", "DejaVu Sans Mono", 12, TextPages::Ground::dark },
        // Options of one letter l, which the engine reads as ones; the page's own l and ones tell them apart.
        { "files=$(ls -l | wc -l); size = 1024;\nfind . -name \"*.c\" | xargs grep -l main", "Liberation Mono", 12,
            TextPages::Ground::light },
        // An octal literal's small o, which the engine reads as a zero.
        { "mode = 0o755 | flags & 0b1010;", "Hack", 13, TextPages::Ground::light },
        // Dollar signs the engine reads as an S.
        { "export PATH=\"$HOME/.local/bin:$PATH\"", "Liberation Mono", 11, TextPages::Ground::light },
        { "const file_name = `${base_dir}/${item.id}_${index}.json`;", "DejaVu Sans Mono", 11,
            TextPages::Ground::light },
        // A line too short to show its pitch is read in its page's.
        { "entry_map.clear();\n};", "Liberation Mono", 13, TextPages::Ground::light },
        { "\u201CKeep the window open,\u201D she said, \u201Cuntil the capture is done.\u201D", "DejaVu Sans", 16,
            TextPages::Ground::light },
        // Interface lines whose narrow letters (`ll`, `tt`) happen to line up with a pitch are not code.
        { "Keep all settings", "DejaVu Sans", 12, TextPages::Ground::light },
        { "Open Settings", "Liberation Sans", 14, TextPages::Ground::light },
        { "Stop Recording", "DejaVu Sans", 13, TextPages::Ground::dark },
        // Interface text: a unit set apart from its number, items parted by middle dots.
        { "Volume: 80% \u00B7 Countdown: 5 s \u00B7 Quality: high", "DejaVu Sans", 12, TextPages::Ground::light },
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(QStringLiteral("%1 in %2 at %3 px").arg(text, c.family).arg(c.pixelSize).toStdString());
        const QImage page = TextPages::page(text.split('\n'), QString::fromLatin1(c.family), c.pixelSize, c.ground);
        const Recognition result = Async::waitFor(TextRecognizer().recognize(page, 1, false));
        EXPECT_EQ(result.recognizedText().toStdString(), text.toStdString());
    }
}

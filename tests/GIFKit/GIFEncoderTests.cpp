/*
 * Drives the GIF encoder with small drawn pictures and checks the files it leaves: the rectangle,
 * transparency, colour table and delay of their frames, and how bad input and failed writes are
 * refused. Several tests build pictures with bands() and shifted(), run them as steps through
 * encode(), and hand the path to expectFrames(), which checks the parsed blocks before the decoded
 * pictures. The encoder holds one frame back, because a delay is known only once the next change
 * or the end arrives. The tests of cancelling, refusing and failed writes rely on that order. The
 * change mask is also tested directly, without a file.
 */
#include "GifReading.h"

#include "GIFKit/GIFEncoder.h"
#include "GIFKit/GIFError.h"
#include "GIFKit/GIFLZW.h"
#include "GIFKit/GIFWriter.h"
#include "Platform/Files/FileOperations.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <random>
#include <sys/resource.h>

using namespace GifReading;

namespace {

// GIF delays are whole hundredths of a second, and 100 / 15 is not whole. The instants 0, 1, 2, 3,
// 4, 5 therefore round to 0, 7, 13, 20, 27, 33, and a delay is the difference of two rounded
// instants: 7, 6, 7, 7, 6. Rounding each delay by itself would give 7 every time and drift.
// Changing this rate changes nearly every expected delay below.
constexpr int rate = 15;

/// A few flat colours in bands, so that every frame gets an exact table and decodes to the picture itself.
QImage bands(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The channels stay between 30 and 230, which leaves room for the shifts the tests add to
    // them.
    const QRgb colours[] = { qRgb(200, 40, 40), qRgb(40, 160, 60), qRgb(30, 60, 190), qRgb(230, 230, 210) };
    // Blocks 3 wide and 4 high step through the colours diagonally: (0, 0) has index 0, (3, 0)
    // index 1 and (3, 4) index 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[(x / 3 + y / 4) % 4]);
    return image;
}

// Adds the same signed amounts to each pixel that `where` picks. The image is taken by value, so
// the caller's picture stays as it was and can still serve as the one before.
QImage shifted(QImage image, const std::function<bool(int, int)>& where, int red, int green, int blue)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!where(x, y))
                continue;
            const QRgb c = image.pixel(x, y);
            // qRgb keeps only the low eight bits of a channel, so a sum outside 0 to 255 would
            // wrap round to a very different colour. Pick shifts that fit the colours they land
            // on.
            image.setPixel(x, y, qRgb(qRed(c) + red, qGreen(c) + green, qBlue(c) + blue));
        }
    }
    return image;
}

/// What the encoder is asked: a new picture, or the same as the one before.
struct Step {
    // Empty means repeat: encode() then calls repeatFrame(), which lets an instant pass without a
    // picture.
    std::optional<QImage> picture;
};

Step picture(const QImage& image)
{
    return { image };
}

const Step repeat {};

// One frame as it should stand in the file: its rectangle on the canvas, whether it declares a
// transparent colour, and its delay in hundredths of a second.
struct Expected {
    QRect rect;
    bool transparent = false;
    int delay = 0;
};

/// Encodes the steps into a fresh file and finishes it.
QString encode(const QTemporaryDir& dir, const QString& name, QSize size, const std::vector<Step>& steps,
    int* framesWritten = nullptr)
{
    const QString path = dir.filePath(name);
    // The encoder refuses a path that already exists, so each call within one folder needs a name
    // of its own.
    GIFEncoder encoder(path, size.width(), size.height(), rate);
    for (const Step& step : steps) {
        if (step.picture)
            encoder.add(pictureOf(*step.picture));
        else
            encoder.repeatFrame();
    }
    const int frames = encoder.finish();
    if (framesWritten)
        *framesWritten = frames;
    return path;
}

// Checks a file twice: first the blocks as parsed, then the pictures as decoded. `expected` and
// `shown` run in parallel, one entry per frame in the file and not per step, since steps that
// change nothing add no frame.
void expectFrames(const QString& path, const std::vector<Expected>& expected, const std::vector<QImage>& shown)
{
    const File file = parse(readFile(path));
    ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_TRUE(file.trailer);
    // Asserted rather than expected, because the loop indexes file.frames by the position in
    // `expected`.
    ASSERT_EQ(file.frames.size(), expected.size());
    std::vector<int> delays;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Frame& frame = file.frames[i];
        EXPECT_EQ(QRect(frame.left, frame.top, frame.width, frame.height), expected[i].rect) << "frame " << i;
        EXPECT_EQ(frame.hasTransparency(), expected[i].transparent) << "frame " << i;
        EXPECT_EQ(frame.delay(), expected[i].delay) << "frame " << i;
        delays.push_back(expected[i].delay);
    }
    expectDecodes(path, shown, delays);
}

/// The picture as a viewer shows it once `changed` pixels of `next` have been drawn over `before`.
QImage drawnOver(const QImage& before, const QImage& next, const std::function<bool(int, int)>& changed)
{
    // Starts from what was on screen, so pixels the encoder left out keep their older value even
    // where the source picture has moved on slightly.
    QImage result = before;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (changed(x, y))
                result.setPixel(x, y, next.pixel(x, y));
    return result;
}

/// Pixels of a 5 × 5 window around (x, y), cut at the picture's edges, for which `inside` holds.
int windowCount(int x, int y, QSize size, const std::function<bool(int, int)>& inside)
{
    int count = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (QRect(QPoint(0, 0), size).contains(x + dx, y + dy) && inside(x + dx, y + dy))
                ++count;
    return count;
}

// Gives the error code of a FileError, or 0 when nothing was thrown. Other exceptions pass through
// and fail the test.
int fileErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Files::FileError& e) {
        return e.code();
    }
    return 0;
}

// An empty result means that nothing was thrown, so comparing it with a GIFError case also fails
// when the refusal is missing.
std::optional<GIFError::Case> gifErrorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const GIFError& e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(GIFEncoder, ChangeMaskRules)
{
    const QSize size(30, 24);
    const auto area = [](int x, int y) { return QRect(8, 6, 12, 10).contains(x, y); };
    const auto checkerboard = [](int x, int y) { return (x + y) % 2 == 0; };
    struct Case {
        const char* name;
        QImage picture;
        std::function<bool(int, int)> marked;
    };
    const QImage base = bands(size.width(), size.height());
    // In the checkerboard a full window holds 13 pixels of one sign and 12 of the other, so the
    // sum is only 4 and cancels out; adding absolute differences would mark everything. A lone +10
    // gives 10 / 25 = 0.4, while 51 is the smallest whole change that passes alone, 51 / 25 =
    // 2.04. At (1, 22) the square around the pixel is cut to columns 0 to 3 and rows 20 to 23.
    const Case cases[] = {
        { "+3 over an area: marked where 17 or more of the window are in it", shifted(base, area, 0, 3, 0),
            [&](int x, int y) { return windowCount(x, y, size, area) >= 17; } },
        { "+-4 checkerboard: nothing",
            shifted(
                shifted(base, checkerboard, 0, 0, 4), [&](int x, int y) { return !checkerboard(x, y); }, 0, 0, -4),
            [](int, int) { return false; } },
        { "one pixel +10: nothing",
            shifted(
                base, [](int x, int y) { return x == 10 && y == 10; }, 10, 0, 0),
            [](int, int) { return false; } },
        { "one pixel +51: the 5x5 square, cut at the edges",
            shifted(
                base, [](int x, int y) { return x == 1 && y == 22; }, 0, 0, 51),
            [](int x, int y) { return x <= 3 && y >= 20; } },
        { "one pixel -51",
            shifted(
                base, [](int x, int y) { return x == 15 && y == 12; }, -51, 0, 0),
            [](int x, int y) { return QRect(13, 10, 5, 5).contains(x, y); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new picture comes first and the one it is compared with second. The mask is one byte
        // per pixel, row by row.
        const std::vector<std::uint8_t> mask
            = GIFEncoder::changeMask(pictureOf(c.picture), pictureOf(base), size.width(), size.height(), 2.0);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(mask[std::size_t(y * size.width() + x)] != 0, c.marked(x, y)) << x << ", " << y;
    }
    // Narrow pictures: every window is cut at both edges.
    for (int width = 1; width <= 6; ++width) {
        SCOPED_TRACE(width);
        const QImage narrow = bands(width, 3);
        const auto corner = [width](int x, int y) { return x == width - 1 && y == 0; };
        const std::vector<std::uint8_t> mask
            = GIFEncoder::changeMask(pictureOf(shifted(narrow, corner, 0, 60, 0)), pictureOf(narrow), width, 3, 2.0);
        // The changed pixel is in the top right corner, so its window reaches two columns left and
        // two rows down. That covers all three rows, and the whole picture up to a width of 3.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(mask[std::size_t(y * width + x)] != 0, x >= width - 3 && y <= 2) << x << ", " << y;
    }
    // The outermost ring of the +3 area holds at most 15 of its pixels in any window, so it stays unmarked.
    EXPECT_EQ(windowCount(8, 6, size, area), 9);
    EXPECT_EQ(windowCount(9, 6, size, area), 12);
    EXPECT_EQ(windowCount(13, 6, size, area), 15);
    // The corner of the next ring inwards sees 4 × 4 pixels, one short of the 17 needed. This is
    // why a drifted area loses its corners as well as its outer ring.
    EXPECT_EQ(windowCount(9, 7, size, area), 16);
}

// Runs the mask's rules through whole files. Changes too small to be marked must neither start a
// frame nor slip into a later one outside its rectangle.
TEST(GIFEncoder, FramesHoldOnlyWhatChanged)
{
    const QSize size(24, 20);
    const QImage p0 = bands(size.width(), size.height());
    const auto checkerboard = [](int x, int y) { return (x + y) % 2 == 0; };
    const QImage p1 = shifted(
        shifted(p0, checkerboard, 4, 0, 0), [&](int x, int y) { return !checkerboard(x, y); }, -4, 0, 0);
    const auto one = [](int x, int y) { return x == 17 && y == 5; };
    // A lone +10 is too little for the window mask, as ChangeMaskRules shows, yet it must give a
    // frame of one pixel: the encoder also marks single pixels that change enough by themselves.
    const QImage p2 = shifted(p1, one, 0, 10, 0);
    const auto corner = [](int x, int y) { return x == 22 && y == 19; };
    const QImage p3 = shifted(p2, corner, 0, 0, -51);
    const auto square = [](int x, int y) { return x >= 20 && y >= 17; };
    const auto area = [](int x, int y) { return QRect(4, 4, 10, 8).contains(x, y); };
    const QImage p4 = shifted(p3, area, 0, 3, 0);
    const auto drifted = [&](int x, int y) { return windowCount(x, y, size, area) >= 17; };

    QTemporaryDir dir;
    int frames = 0;
    const QString path = encode(dir, "changes.gif", size,
        { picture(p0), picture(p1), picture(p2), repeat, picture(p3), picture(p4), repeat, repeat }, &frames);
    EXPECT_EQ(frames, 4);
    // Instants: p0 at 0 and 1 (p1 changes nothing), p2 at 2 and 3, p3 at 4, p4 from 5 to the end at 8.
    const QImage shown2 = drawnOver(p0, p2, one);
    // Each shown picture builds on the last shown one and not on the last source. The ±4 of p1
    // therefore appears only inside rectangles drawn later, such as this 4 × 3 corner, the window
    // around (22, 19) cut by the right and bottom edges.
    const QImage shown3 = drawnOver(shown2, p3, square);
    // The drifted area's rectangle goes out opaque: its corners, unmarked, would cost a transparent entry.
    const QRect drift(5, 5, 8, 6);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            ASSERT_EQ(drifted(x, y), drift.contains(x, y) && !((x == 5 || x == 12) && (y == 5 || y == 10)));
    // The changes fall on instants 0, 2, 4 and 5 and the end on 8, which round to 0, 13, 27, 33
    // and 53 hundredths. The differences are the delays 13, 14, 6 and 20.
    expectFrames(path,
        { { QRect(0, 0, 24, 20), false, 13 }, { QRect(17, 5, 1, 1), false, 14 }, { QRect(20, 17, 4, 3), false, 6 },
            { drift, false, 20 } },
        { p0, shown2, shown3, drawnOver(shown3, p4, [&](int x, int y) { return drift.contains(x, y); }) });
}

// A frame can go out with its unchanged pixels transparent or with the full rectangle opaque. The
// two halves fix the choice: the smaller measure wins, and a tie goes to the transparent one.
TEST(GIFEncoder, TransparentCandidateUnlessTheOpaqueOneIsSmaller)
{
    const auto row = [](std::initializer_list<QRgb> colours) {
        QImage image(int(colours.size()), 1, QImage::Format_RGB32);
        int x = 0;
        for (QRgb c : colours)
            image.setPixel(x++, 0, c);
        return image;
    };
    // Changes of 10 mark their pixels but no window around them.
    const QRgb gray = qRgb(100, 100, 100), light = qRgb(110, 110, 110);
    QTemporaryDir dir;
    {
        SCOPED_TRACE("equal measures: the transparent one");
        // Both candidates: two colours, the same indices. The unchanged middle turns transparent.
        const QImage first = row({ gray, gray, gray, gray, gray, gray, gray, gray });
        // Both end pixels change, so the rectangle spans the row although six pixels in it are
        // unchanged.
        const QImage second = row({ light, gray, gray, gray, gray, gray, gray, light });
        const QString path = encode(dir, "tie.gif", first.size(), { picture(first), picture(second) });
        expectFrames(path, { { QRect(0, 0, 8, 1), false, 7 }, { QRect(0, 0, 8, 1), true, 6 } }, { first, second });
        // Light takes entry 0, and the transparent entry takes the place that gray would have in
        // the opaque candidate. Both then code as 0 1 1 1 1 1 1 0, which is the tie.
        EXPECT_EQ(parse(readFile(path)).frames[1].transparentIndex(), 1);
    }
    {
        SCOPED_TRACE("the opaque one when it measures smaller");
        // Opaque, the rectangle is one colour; with transparency it needs a second entry.
        const QImage first = row({ gray, light, light, light, light, light, light, gray });
        const QImage second = row({ light, light, light, light, light, light, light, light });
        const QString path = encode(dir, "opaque.gif", first.size(), { picture(first), picture(second) });
        expectFrames(path, { { QRect(0, 0, 8, 1), false, 7 }, { QRect(0, 0, 8, 1), false, 6 } }, { first, second });
        // Its one colour is in the file's shared table already: no table of its own.
        EXPECT_TRUE(parse(readFile(path)).frames[1].table.isEmpty());
    }
}

// What counts is the colours inside a frame's rectangle: if the file's shared table has them all,
// the frame carries no table; a single new one gives it a table of its own.
TEST(GIFEncoder, LaterFramesShareTheFirstPicturesColoursWhenTheyHaveThem)
{
    const QSize size(24, 20);
    QImage p0(size, QImage::Format_RGB32);
    p0.fill(qRgb(200, 40, 40));
    const auto fill = [](QImage image, QRect where, QRgb colour) {
        for (int y = where.top(); y <= where.bottom(); ++y)
            for (int x = where.left(); x <= where.right(); ++x)
                image.setPixel(x, y, colour);
        return image;
    };
    p0 = fill(fill(p0, QRect(2, 2, 6, 6), qRgb(30, 60, 190)), QRect(2, 12, 4, 4), qRgb(230, 230, 210));
    // Blue appears elsewhere: the first picture's table has it. Green is new: that frame needs its own table.
    const QImage p1 = fill(p0, QRect(12, 8, 4, 4), qRgb(30, 60, 190));
    const QImage p2 = fill(p1, QRect(17, 14, 3, 3), qRgb(40, 160, 60));
    QTemporaryDir dir;
    const QString path = encode(dir, "shared.gif", size, { picture(p0), picture(p1), picture(p2) });
    // The changes mark the 5 × 5 windows around them; the rings go out opaque, which codes smaller.
    expectFrames(path,
        { { QRect(0, 0, 24, 20), false, 7 }, { QRect(10, 6, 8, 8), false, 6 }, { QRect(15, 12, 7, 7), false, 7 } },
        { p0, p1, p2 });
    const File file = parse(readFile(path));
    // Three colours are padded to four, since GIF table sizes are powers of two. The length is
    // passed because the padding is zero bytes, at which a plain C string would end.
    EXPECT_EQ(file.globalTable, QByteArray("\xC8\x28\x28\x1E\x3C\xBE\xE6\xE6\xD2\0\0\0", 12));
    EXPECT_TRUE(file.frames[1].table.isEmpty());
    // The rectangle starts at row 12, just below the blue square that ends at row 11, so it holds
    // only red and green and its table needs two entries.
    EXPECT_EQ(file.frames[2].table, QByteArray("\xC8\x28\x28\x28\xA0\x3C", 6));
}

TEST(GIFEncoder, DelaysFollowTheInstants)
{
    const QImage a = bands(6, 4);
    const QImage b = shifted(
        a, [](int, int) { return true; }, 20, 20, 20);
    QTemporaryDir dir;
    {
        SCOPED_TRACE("three instants that each change the picture");
        const QString path = encode(dir, "three.gif", a.size(), { picture(a), picture(b), picture(a) });
        const QRect all(0, 0, 6, 4);
        expectFrames(path, { { all, false, 7 }, { all, false, 6 }, { all, false, 7 } }, { a, b, a });
    }
    {
        SCOPED_TRACE("one picture and 14 repeats: one second");
        // The picture takes the first instant and the repeats the other 14: 15 instants at 15 a
        // second make exactly 100 hundredths, in one frame.
        std::vector<Step> steps(15, repeat);
        steps[0] = picture(a);
        int frames = 0;
        const QString path = encode(dir, "second.gif", a.size(), steps, &frames);
        EXPECT_EQ(frames, 1);
        expectFrames(path, { { QRect(0, 0, 6, 4), false, 100 } }, { a });
    }
    {
        SCOPED_TRACE("finished without a picture");
        int frames = -1;
        const QString path = encode(dir, "none.gif", a.size(), {}, &frames);
        EXPECT_EQ(frames, 0);
        const File file = parse(readFile(path));
        EXPECT_EQ(readFile(path).size(), 33);
        EXPECT_TRUE(file.trailer);
        EXPECT_TRUE(file.frames.empty());
    }
}

// The second add fixes the first picture's delay and writes it out; the second picture is then the
// one waiting when cancel() comes. What is left must still parse and decode, only without its end
// mark.
TEST(GIFEncoder, CancelWritesNoTrailer)
{
    const QImage a = bands(6, 4);
    QTemporaryDir dir;
    const QString path = dir.filePath("cancelled.gif");
    GIFEncoder encoder(path, 6, 4, rate);
    encoder.add(pictureOf(a));
    encoder.add(pictureOf(shifted(
        a, [](int x, int) { return x < 2; }, 30, 0, 0)));
    encoder.cancel();
    const File file = parse(readFile(path));
    EXPECT_TRUE(file.error.isEmpty()) << file.error.toStdString();
    EXPECT_FALSE(file.trailer);
    ASSERT_EQ(file.frames.size(), 1u); // the waiting frame is dropped
    expectDecodes(path, { a }, { 7 });
}

TEST(GIFEncoder, RefusesBadSizesAndPictures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("refused.gif");
    // GIF stores width and height in 16 bits, so 65535 is the largest side. The size has to be
    // refused before the file is created, which the check on the path confirms.
    for (const QSize size : { QSize(0, 10), QSize(10, 0), QSize(65536, 1), QSize(1, 65536), QSize(-1, 5) }) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        EXPECT_EQ(gifErrorOf([&]() { GIFEncoder(path, size.width(), size.height(), rate); }), GIFError::invalidSize);
        EXPECT_EQ(gifErrorOf([&]() { GIFWriter(path, size.width(), size.height()); }), GIFError::invalidSize);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(gifErrorOf([&]() { GIFEncoder(path, 10, 10, 0); }), GIFError::invalidFrameRate);
    EXPECT_FALSE(QFileInfo::exists(path));

    // A short picture is refused and consumes nothing: the frames around it keep their delays.
    const QImage a = bands(6, 4);
    const QImage b = shifted(
        a, [](int, int) { return true; }, 20, 20, 20);
    GIFEncoder encoder(path, 6, 4, rate);
    encoder.add(pictureOf(a));
    std::vector<std::uint8_t> shortPicture = pictureOf(b);
    shortPicture.pop_back();
    EXPECT_EQ(gifErrorOf([&]() { encoder.add(shortPicture); }), GIFError::wrongPictureSize);
    // Still empty: the first picture is waiting for its delay, and the refused one must not count
    // as the next picture that would release it.
    EXPECT_EQ(readFile(path).size(), 0);
    encoder.add(pictureOf(b));
    EXPECT_EQ(encoder.finish(), 2);
    // Had the refused picture used up an instant, the first delay would be 13 instead of 7.
    expectDecodes(path, { a, b }, { 7, 6 });
}

// The path must be created new by the encoder itself. A file, a dangling link and a folder all
// give EEXIST, and neither the old contents nor the link's target may be touched.
TEST(GIFEncoder, NeverReplacesOrFollowsWhatIsAtThePath)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("existing.gif");
    Files::createExclusive(existing, "keep me");
    const QString target = dir.filePath("target");
    const QString link = dir.filePath("link.gif");
    QFile::link(target, link); // dangling: following it would create the target
    const QString folder = dir.filePath("folder.gif");
    QDir().mkdir(folder);
    for (const QString& path : { existing, link, folder }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(fileErrorOf([&]() { GIFEncoder(path, 4, 4, rate); }), EEXIST);
    }
    EXPECT_EQ(readFile(existing), "keep me");
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(fileErrorOf([&]() { GIFEncoder(dir.filePath("missing/a.gif"), 4, 4, rate); }), ENOENT);
}

// A limit on the file size stands in for a full disk. Because a frame is written one call late,
// the same failure can surface in the next add or in finish(), and both must report it.
TEST(GIFEncoder, FullDiskFailsTheAddOrTheFinish)
{
    // Noise, so that the first frame is far larger than the space left.
    QImage noise(64, 64, QImage::Format_RGB32);
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    const QImage other = shifted(
        noise, [](int x, int) { return x < 10; }, 0, 0, 0)
                             .mirrored(true, false);

    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, and that is the error expected below.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QTemporaryDir dir;
    for (const bool failInFinish : { false, true }) {
        SCOPED_TRACE(failInFinish ? "finish" : "add");
        const QString path = dir.filePath(failInFinish ? "finish.gif" : "add.gif");
        GIFEncoder encoder(path, 64, 64, rate);
        struct rlimit limited = saved;
        // Only the soft limit is lowered, so the process may raise it again afterwards. A table of
        // 256 colours alone takes 768 of the 1000 bytes, and the noise cannot fit in the rest.
        limited.rlim_cur = 1000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        int error = 0;
        bool finished = false;
        encoder.add(pictureOf(noise)); // waits for its delay: nothing written yet
        if (failInFinish) {
            error = fileErrorOf([&]() {
                encoder.finish();
                finished = true;
            });
        } else {
            error = fileErrorOf([&]() { encoder.add(pictureOf(other)); });
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Checked only after the limit is lifted, since it holds for each file the process writes,
        // including a test report.
        EXPECT_EQ(error, EFBIG);
        EXPECT_FALSE(finished);
        // What the export does next: cancel, then remove the partial file.
        encoder.cancel();
        EXPECT_TRUE(QFile::remove(path));
    }
    std::signal(SIGXFSZ, previousHandler);
}

TEST(GIFEncoder, ManyColoursAreReducedAndDecodeClose)
{
    // A smooth gradient with more than 256 colours: a reduced table, dithered; every pixel stays near its source.
    QImage gradient(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            gradient.setPixel(x, y, qRgb(x * 255 / 95, y * 255 / 63, (x + y) * 255 / 158));
    QTemporaryDir dir;
    const QString path = encode(dir, "gradient.gif", gradient.size(), { picture(gradient) });
    const File file = parse(readFile(path));
    ASSERT_EQ(file.frames.size(), 1u);
    // In a GIF image descriptor the top bit says that the frame has its own table, and the low
    // three bits give its size: 7 means 2 to the power of 8, so 256 entries. The interlace bit is
    // clear.
    EXPECT_EQ(file.frames[0].fields, 0x87);
    const std::pair<const char*, Decoded> results[]
        = { { "Qt", decodeWithQt(path) }, { "FFmpeg", decodeWithFFmpeg(path) } };
    for (const auto& [decoder, decoded] : results) {
        SCOPED_TRACE(decoder);
        ASSERT_EQ(decoded.frames.size(), 1u);
        EXPECT_EQ(decoded.delays, std::vector<int> { 7 });
        // Dithering trades each pixel's error for the right mean over its neighbourhood: 4 × 4 blocks.
        double worst = 0;
        // Compares the sums of 16 pixels for each channel. The worst block must stay under 3.0 on
        // average, so a sum may be off by at most 47, however far single dithered pixels stray.
        for (int by = 0; by < 64; by += 4) {
            for (int bx = 0; bx < 96; bx += 4) {
                int got[3] = {}, want[3] = {};
                for (int y = by; y < by + 4; ++y) {
                    for (int x = bx; x < bx + 4; ++x) {
                        const QRgb g = decoded.frames[0].pixel(x, y), w = gradient.pixel(x, y);
                        got[0] += qRed(g), got[1] += qGreen(g), got[2] += qBlue(g);
                        want[0] += qRed(w), want[1] += qGreen(w), want[2] += qBlue(w);
                    }
                }
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(got[c] - want[c]) / 16.0);
            }
        }
        EXPECT_LT(worst, 3.0);
    }
}

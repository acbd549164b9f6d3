/*
 * Exercises the pin store on a real temporary folder: a JSON list of records beside one PNG per
 * record. Most tests prepare the folder, partly through the store and partly by writing raw bytes
 * behind its back, then call load() and check both what it returns and what it leaves on disk.
 * load() also tidies up: it removes orphaned images and stale staged files, and moves what it
 * cannot read into a dated folder inside the store's own. Much of the checking is therefore about
 * what must not be deleted.
 */
#include "PinKit/PinStore.h"
#include "support/PngBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// One flat colour, so a single pixel is enough to tell which picture was loaded.
QImage storePicture(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Each call makes a fresh id, so two calls with the same x are still different records; keep the
// returned value to compare with. The fractional numbers show whether doubles survive the trip
// through JSON.
PinRecord record(double x, std::optional<QUrl> file = std::nullopt)
{
    return PinRecord { QUuid::createUuid(), QRectF(x, 20.5, 300.25, 200), 1.5, 0.4, true, 2, false, file };
}

// Writes straight to the path and replaces what is there. The parent folder has to exist, as QFile
// does not create it. A failed ASSERT here ends this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Hidden files are not listed, so staged images, whose names start with a dot, do not show up in
// these counts. Sorting makes the result independent of the file system's order.
QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

class PinStoreTest : public ::testing::Test {
protected:
    // Has to stand before the store, whose initialiser takes its path from it. It is also
    // destroyed after the store and takes the files with it.
    QTemporaryDir root;
    // None of the folders in this path exist at first, so the first write has to make the parents
    // as well.
    PinStore store { root.filePath(QStringLiteral("a/b/Pins")) };
    // A fixed time in UTC, because a set-aside folder is named after it: this one gives
    // Unreadable-20260304-050607.
    const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
};

} // namespace

TEST_F(PinStoreTest, RoundTripInOrderWithResolution)
{
    const std::vector<PinRecord> records { record(10, QUrl::fromLocalFile(QStringLiteral("/tmp/a b.png"))), record(-4) };
    store.write(records); // parents made on the way
    store.writeImage(storePicture(8, 6, Qt::red), records[0].id, 2);
    store.writeImage(storePicture(4, 4, Qt::blue), records[1].id, 1);

    QImageReader retina(store.imagePath(records[0].id));
    const QImage read = retina.read();
    // The scale is stored as resolution: 72 dots per inch times 2 is 144. An inch is 0.0254 m, and
    // the image keeps whole dots per metre, 5669 here, so the value read back is slightly off and
    // needs the tolerance.
    EXPECT_NEAR(read.dotsPerMeterX() * 0.0254, 144, 0.5);
    EXPECT_NEAR(QImage(store.imagePath(records[1].id)).dotsPerMeterY() * 0.0254, 72, 0.5);

    QFile list(store.listPath());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray text = list.readAll();
    // Keys are expected in alphabetical order at both levels, in the list and inside a record.
    EXPECT_LT(text.indexOf("\"pins\""), text.indexOf("\"version\""));
    EXPECT_LT(text.indexOf("\"fileURL\""), text.indexOf("\"frame\""));
    EXPECT_TRUE(text.contains(records[0].id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));

    const auto loaded = store.load(now);
    ASSERT_EQ(loaded.pins.size(), 2u);
    EXPECT_EQ(loaded.pins[0].first, records[0]);
    EXPECT_EQ(loaded.pins[1].first, records[1]);
    EXPECT_EQ(loaded.pins[0].second.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_FALSE(loaded.setAsideFolder);
}

// The blocks run in order on one folder, and each starts from what the one before left there.
// Moving or removing a block changes the starting point of the next.
TEST_F(PinStoreTest, LoadTable)
{
    const PinRecord a = record(1);
    const PinRecord b = record(2);
    const QByteArray twoRecords = PinStore::encode({ 1, { a, b } });
    const QString folder = store.folder;
    auto withImages = [&] {
        store.writeImage(storePicture(2, 2, Qt::green), a.id, 1);
        store.writeImage(storePicture(2, 2, Qt::green), b.id, 1);
    };

    {
        SCOPED_TRACE("no folder: nothing loaded, nothing made");
        EXPECT_TRUE(store.load(now).pins.empty());
        EXPECT_FALSE(QDir(folder).exists());
    }
    {
        SCOPED_TRACE("a list without images keeps the list");
        // The block above has just shown that loading makes no folder, and writeFile() needs one.
        QDir().mkpath(folder);
        writeFile(store.listPath(), twoRecords);
        EXPECT_TRUE(store.load(now).pins.empty());
        EXPECT_EQ(entries(folder), QStringList { QStringLiteral("pins.json") });
    }
    {
        SCOPED_TRACE("version 2 touches nothing");
        withImages();
        // This list names no pins, so both images would count as orphans in a version the store
        // knows. All three files staying shows that an unknown newer version stops the tidying
        // too.
        writeFile(store.listPath(), PinStore::encode({ 2, {} }));
        EXPECT_TRUE(store.load(now).pins.empty());
        EXPECT_EQ(entries(folder).size(), 3);
    }
    {
        SCOPED_TRACE("version 0 reads as 1");
        // The images are still there from the block above. The records are listed as b, a to show
        // that the order comes from the list.
        writeFile(store.listPath(), PinStore::encode({ 0, { b, a } }));
        const auto loaded = store.load(now);
        ASSERT_EQ(loaded.pins.size(), 2u);
        EXPECT_EQ(loaded.pins[0].first, b);
    }
    {
        SCOPED_TRACE("PNGs without a list go; a .PNG and other files stay");
        QFile::remove(store.listPath());
        writeFile(QDir(folder).filePath(QStringLiteral("keep.PNG")), "x");
        writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), "x");
        EXPECT_TRUE(store.load(now).pins.empty());
        EXPECT_EQ(entries(folder), (QStringList { QStringLiteral("keep.PNG"), QStringLiteral("notes.txt") }));
    }
    {
        SCOPED_TRACE("a missing and a broken image are left out, the rest load in order");
        const PinRecord c = record(3);
        withImages();
        store.writeImage(storePicture(2, 2, Qt::green), c.id, 1);
        writeFile(store.imagePath(a.id), "not a png");
        QFile::remove(store.imagePath(b.id));
        // Of the four records, a has a broken image, b has lost its file and the last never had
        // one, which leaves c.
        store.write({ a, b, c, record(4) });
        const auto loaded = store.load(now);
        ASSERT_EQ(loaded.pins.size(), 1u);
        EXPECT_EQ(loaded.pins[0].first, c);
    }
}

TEST_F(PinStoreTest, UnreadableListsAreSetAsideNotDeleted)
{
    const PinRecord a = record(1);
    const PinRecord orphan = record(2);
    const QString aside = QDir(store.folder).filePath(QStringLiteral("Unreadable-20260304-050607"));
    struct Case {
        const char* name;
        QByteArray list;
        size_t restored;
    };
    QByteArray damaged = PinStore::encode({ 1, { a, orphan } });
    // The second record loses its scale.
    const int second = damaged.lastIndexOf("\"scale\"");
    // Cuts from the last "scale" key through the end of its line, newline included, so the rest
    // still parses as JSON. This relies on encode() putting each key on its own line and the
    // records in the given order, which makes the last match belong to the orphan.
    damaged.remove(second, damaged.indexOf('\n', second) - second + 1);
    const Case cases[] = {
        { "not JSON", "{ pins: [", 0 },
        { "a record without scale", damaged, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case loads with the same time and so expects the same set-aside folder. Clearing
        // the store, which holds that folder, keeps the first case's files from satisfying the
        // second case's checks.
        store.deleteAll();
        store.writeImage(storePicture(2, 2, Qt::green), a.id, 1);
        store.writeImage(storePicture(2, 2, Qt::green), orphan.id, 1);
        writeFile(store.listPath(), c.list);
        const auto loaded = store.load(now);
        EXPECT_EQ(loaded.pins.size(), c.restored);
        ASSERT_EQ(loaded.setAsideFolder, aside);
        EXPECT_TRUE(QFile::exists(QDir(aside).filePath(QStringLiteral("pins.json"))));
        // The orphan's image goes aside in both cases, because no record that could be decoded
        // names it. Deleting it would lose a picture whose record is merely damaged.
        EXPECT_TRUE(QFile::exists(QDir(aside).filePath(PinStore::imageName(orphan.id))));
        // An image a decoded record names stays in place.
        EXPECT_EQ(QFile::exists(store.imagePath(a.id)), c.restored == 1);
    }
}

TEST_F(PinStoreTest, WritesCutShortByACrashLeaveNothingBehind)
{
    const PinRecord kept = record(1);
    const QUuid open = QUuid::createUuid(); // a pin opened while the list is read, its image still being written
    store.writeImage(storePicture(2, 2, Qt::green), kept.id, 1);
    store.write({ kept });
    // Left by an earlier run: a staged copy of a kept pin's image and one of a pin that never made it to the list.
    const QString leftOvers[] = { store.stageImage(storePicture(2, 2, Qt::red), kept.id, 1),
        store.stageImage(storePicture(2, 2, Qt::red), QUuid::createUuid(), 1) };
    // Staged like the two leftovers, but its id is the one the callback passed to load() answers
    // for. That answer is all that tells a write in progress from an abandoned one.
    const QString underWay = store.stageImage(storePicture(2, 2, Qt::red), open, 1);
    // Hidden files of other names are not ours to remove.
    const QString others[]
        = { QStringLiteral(".notes.tmp"), QStringLiteral(".") + PinStore::imageName(kept.id) + QStringLiteral(".part"),
              QStringLiteral(".") + PinStore::imageName(kept.id) + QStringLiteral(".tmp"),
              QStringLiteral(".") + PinStore::imageName(kept.id).toLower() + QStringLiteral(".")
                  + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp") };
    // Each of these misses the staged pattern, a dot, the image name, a second id and .tmp, by one
    // thing: no image name, another ending, no second id, or an image name in lower case.
    for (const QString& name : others)
        writeFile(QDir(store.folder).filePath(name), "x");

    const auto loaded = store.load(now, [&](const QUuid& id) { return id == open; });
    ASSERT_EQ(loaded.pins.size(), 1u);
    // Green is the committed picture. Red would mean that the staged copy had been taken over
    // instead of dropped.
    EXPECT_EQ(loaded.pins[0].second.pixelColor(0, 0), QColor(Qt::green));
    for (const QString& path : leftOvers)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFile::exists(underWay));
    for (const QString& name : others)
        EXPECT_TRUE(QFile::exists(QDir(store.folder).filePath(name))) << name.toStdString();
    // The write under way still takes its place.
    store.commitImage(underWay, open);
    EXPECT_TRUE(QFile::exists(store.imagePath(open)));
}

TEST_F(PinStoreTest, FailuresAndDeletes)
{
    // Deleting what is not there reports nothing.
    store.deleteImage(QUuid::createUuid());
    store.deleteAll();

    EXPECT_THROW(store.writeImage(QImage(), QUuid::createUuid(), 1), PinStoreError);
    // A folder in the list's place: the write fails and the folder stays.
    QDir().mkpath(store.listPath());
    EXPECT_THROW(store.write({ record(1) }), std::exception);
    EXPECT_TRUE(QFileInfo(store.listPath()).isDir());

    // The folder standing in the list's place is still there, so this also shows that nested
    // folders are removed.
    store.deleteAll();
    EXPECT_FALSE(QDir(store.folder).exists());
}

TEST_F(PinStoreTest, AnImageThatDoesNotDecodeGoesAsideWithItsRecord)
{
    const PinRecord good = record(1);
    const PinRecord cut = record(2);
    const PinRecord huge = record(3);
    store.writeImage(storePicture(40, 30, Qt::green), good.id, 1);
    store.writeImage(storePicture(400, 300, Qt::red), cut.id, 1);
    QFile cutFile(store.imagePath(cut.id));
    // 300 bytes still hold the PNG signature and header, 33 bytes together, so the size can be
    // read and the failure comes in the pixel data.
    ASSERT_TRUE(cutFile.resize(300));
    // A header that declares 30000 × 30000 pixels: 3.6 GB, were it allocated before the size is checked.
    writeFile(store.imagePath(huge.id), PngBytes::signatureAndHeader(30000, 30000) + QByteArray(3000, '\0'));
    store.write({ good, cut, huge });
    // Read before load(), which moves both files away, so the copies can be compared byte for byte
    // afterwards.
    QHash<QUuid, QByteArray> bytes;
    for (const PinRecord& r : { cut, huge }) {
        QFile file(store.imagePath(r.id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes.insert(r.id, file.readAll());
    }

    const auto loaded = store.load(now);
    ASSERT_EQ(loaded.pins.size(), 1u);
    EXPECT_EQ(loaded.pins[0].first, good);
    ASSERT_EQ(loaded.unreadableImages.size(), 2u);
    // Unreadable images are reported in the order of the list, each with its id and a reason.
    EXPECT_EQ(loaded.unreadableImages[0].first, cut.id);
    EXPECT_TRUE(loaded.unreadableImages[0].second.startsWith(QStringLiteral("damaged"))) << loaded.unreadableImages[0].second.toStdString();
    EXPECT_EQ(loaded.unreadableImages[1], std::pair(huge.id, QStringLiteral("too large: 30000\u00d730000 pixels")));

    // Both images and their records are kept byte for byte, and stay so when the board writes its list again.
    const QString aside = QDir(store.folder).filePath(QStringLiteral("Unreadable-20260304-050607"));
    ASSERT_EQ(loaded.setAsideFolder, aside);
    // The set-aside folder is laid out like a store, so a second PinStore can work out its list
    // and image paths.
    PinStore asideStore { aside };
    store.write({ good });
    // A minute later, so anything set aside by this load would get a folder of its own name. The
    // main list no longer names the two images, yet tidying must leave the earlier folder alone.
    EXPECT_EQ(store.load(now.addSecs(60)).pins.size(), 1u);
    QFile asideList(asideStore.listPath());
    ASSERT_TRUE(asideList.open(QIODevice::ReadOnly));
    const auto asideRecords = PinStore::decode(asideList.readAll());
    ASSERT_TRUE(asideRecords);
    EXPECT_EQ(asideRecords->pins, (std::vector<PinRecord> { cut, huge }));
    for (const PinRecord& r : { cut, huge }) {
        QFile file(asideStore.imagePath(r.id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes.value(r.id));
    }
}

TEST_F(PinStoreTest, ZoomAndScaleOutOfRangeReadAsTheNearestValidValue)
{
    const struct {
        double zoom, scale, expectedZoom, expectedScale;
    } cases[] = {
        { 1e308, 1e308, 4, 8 },
        { -1e308, -3, 0.25, -3 },
        { 0, 0.5, 0.25, 0.5 },
        { 2.5, 2, 2.5, 2 },
    };
    for (const auto& c : cases) {
        PinRecord r = record(1);
        r.zoom = c.zoom;
        r.scale = c.scale;
        // The values go through the text form. 1e308 is huge but finite, so JSON can carry it; on
        // the way back a zoom ends up within 0.25 to 4, and that scale becomes 8.
        const auto list = PinStore::decode(PinStore::encode({ 1, { r } }));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->pins.size(), 1u);
        // Exact comparison works because the expected numbers are all exact in binary.
        EXPECT_EQ(list->pins[0].zoom, c.expectedZoom);
        EXPECT_EQ(list->pins[0].scale, c.expectedScale);
    }
}

TEST_F(PinStoreTest, ALoadReadsTheFirstImagesOnlyAndStopsWhenAsked)
{
    std::vector<PinRecord> records;
    for (int i = 0; i < 6; ++i) {
        records.push_back(record(i));
        store.writeImage(storePicture(8, 8, Qt::red), records.back().id, 1);
    }
    store.write(records);
    // With room for 4 of the 6 records, the first four come back with their images and the other
    // two as bare records in heldBack, still in list order.
    const auto loaded = store.load(QDateTime::currentDateTimeUtc(), {}, 4);
    ASSERT_EQ(loaded.pins.size(), 4u);
    EXPECT_EQ(loaded.pins[3].first, records[3]);
    EXPECT_EQ(loaded.heldBack, std::vector<PinRecord>(records.begin() + 4, records.end()));

    // The app quits while it reads: it reads no more, and nothing is taken for unreadable or moved.
    const auto stopped = store.load(QDateTime::currentDateTimeUtc(), {}, SIZE_MAX, [] { return true; });
    EXPECT_TRUE(stopped.pins.empty());
    EXPECT_TRUE(stopped.unreadableImages.empty());
    EXPECT_FALSE(stopped.setAsideFolder);
    // A plain load still finds all six, so neither the limited load nor the stopped one removed an
    // image it had not read.
    EXPECT_EQ(store.load().pins.size(), 6u);
}

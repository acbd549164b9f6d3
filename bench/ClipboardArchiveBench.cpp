// The clipboard archive against its floors: opening a history of 10,000 entries against reading, opening and
// parsing the same index; ingesting a copy against sealing the same bytes (and, for an image, making the same
// thumbnail with bare Qt calls). Folders are memory-backed where the machine has /dev/shm, so the disk's flushes do
// not drown what is measured.
//
// The archive works on a thread of its own, and so does each floor: a worker thread allocates from another heap
// than the main thread, which alone makes a JSON parse there markedly slower. Times are wall-clock times.
#include "ClipboardKit/ClipboardArchive.h"
#include "ClipboardKit/SealedRecord.h"
#include "Platform/Async/Run.h"
#include "Platform/Async/SerialQueue.h"
#include "Platform/ImageIO/PngWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// Both sides of each comparison seal and open with this one key. The static is set up once even
// when a worker thread and the main thread call at the same time.
const Crypto::SymmetricKey& benchKey()
{
    static const Crypto::SymmetricKey key(QByteArray(32, '\x17'));
    return key;
}

// A missing /dev/shm counts as not writable and falls back to the system's temporary folder. The
// XXXXXX is replaced by a unique suffix, so two runs do not share a folder, and the folder is
// deleted with the returned object.
std::unique_ptr<QTemporaryDir> memoryFolder()
{
    const QString base
        = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return std::make_unique<QTemporaryDir>(base + QStringLiteral("/vantorelle-bench-XXXXXX"));
}

/// Runs `job` on a worker thread, as the archive runs its work, and waits for it.
template <typename F> void onWorker(Async::SerialQueue& executor, F job)
{
    // The wait is what lets a job capture the caller's locals by reference: they outlive it.
    Async::waitFor(executor.run(std::move(job)));
}

// Adds whole words until the text is long enough, then cuts it to exactly `size` bytes: for size
// 10, "history clip " is 13 bytes and becomes "history cl". The words are plain ASCII, so bytes
// and characters count the same.
QByteArray randomText(qsizetype size, QRandomGenerator& random)
{
    // Each row has room for seven letters and the closing zero, which "history" fills. The bound
    // of 10 below has to follow the number of words.
    static const char words[][8] = { "the", "copy", "history", "window", "and", "of", "clip", "board", "note", "link" };
    QByteArray text;
    while (text.size() < size) {
        text += words[random.bounded(10)];
        text += ' ';
    }
    text.truncate(size);
    return text;
}

/// A stored history of `count` entries: texts, or images whose blob and thumbnail files exist.
struct History {
    // Declared before the store, whose path is taken from it.
    std::unique_ptr<QTemporaryDir> dir = memoryFolder();
    ClipboardStore store { dir->path() + QStringLiteral("/Clipboard") };

    History(int count, bool images)
    {
        // A fixed seed gives the same texts and lengths in every run; the UUIDs still differ.
        QRandomGenerator random(5);
        QList<ClipboardEntry> entries;
        entries.reserve(count);
        for (int i = 0; i < count; ++i) {
            ClipboardEntry entry;
            entry.id = QUuid::createUuid();
            // Dates rise with the index, 3.25 apart: entry 4 lies 13 after entry 0.
            entry.firstCopied = entry.lastCopied = ClipboardDate { 790'000'000.0 + i * 3.25 };
            // Hashes the entry's number, not its content, which is enough to give each entry a
            // hash of its own.
            entry.contentHash = QString::fromLatin1(Crypto::Sha256::hash(QByteArray::number(i)).toHex());
            entry.sourceBundleID = QStringLiteral("org.gnome.TextEditor");
            if (images) {
                entry.kind = ClipboardKind::image;
                const QUuid blob = QUuid::createUuid();
                // An image's representation names a blob and carries no bytes, so the index stays
                // small; a text below carries its bytes inline and has no blob.
                entry.items = { ClipboardItem {
                    { ClipboardRepresentation { QStringLiteral("public.png"), std::nullopt, blob, 1'200'000 + i } },
                    std::nullopt } };
                entry.pixelWidth = 3840;
                entry.pixelHeight = 2160;
                entry.thumbnail = QUuid::createUuid();
                entry.recognizedText = QString::fromLatin1(randomText(120, random));
                entry.storedSize = 1'200'030 + i;
                // Each file gets six bytes, though the entry declares about 1.2 million: at the
                // declared size, 10,000 images would take some 12 GB of a folder that may live in
                // memory.
                for (const QUuid& id : entry.blobIDs()) {
                    QFile file(store.blobURL(id));
                    // Has to come before the open, which does not create folders; repeating it for
                    // an existing folder does no harm.
                    QDir().mkpath(store.blobsURL());
                    if (!file.open(QIODevice::WriteOnly) || file.write("sealed") != 6)
                        std::abort();
                }
            } else {
                entry.kind = ClipboardKind::text;
                // 40 to 439 bytes, as bounded(400) stops at 399.
                const QByteArray text = randomText(40 + random.bounded(400), random);
                entry.items = { ClipboardItem { { ClipboardRepresentation { QStringLiteral("public.utf8-plain-text"),
                                                    text, std::nullopt, text.size() } },
                    std::nullopt } };
                entry.text = QString::fromLatin1(text);
                entry.storedSize = text.size();
            }
            entries.append(std::move(entry));
        }
        // Written once, after the last entry, under the key that the benchmarks later open it
        // with.
        store.writeIndex(entries, benchKey());
    }
};

// Both sides run on a thread started for them, as the app opens its archive once on the archive's new thread;
// making and ending the thread, and freeing what was read, are left out of the time.
void BM_ArchiveOpen(benchmark::State& state)
{
    // Built ahead of the loop, so writing the history is not timed. The argument picks the kind: 0
    // for texts, 1 for images.
    const History history(10'000, state.range(0) != 0);
    const auto key = std::make_shared<EphemeralClipboardKey>(benchKey());
    qsizetype entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new archive for every iteration, so that an opening cannot profit from what the one
        // before it left in memory.
        auto archive = std::make_unique<ClipboardArchive>(history.store, key);
        state.ResumeTiming();
        std::optional<ClipboardArchive::Opened> opened = Async::waitFor(archive->open());
        state.PauseTiming();
        // A discarded history or stray files would mean that other work was timed than a plain
        // opening, so the run ends without a number.
        if (opened->discarded || opened->strayCount != 0)
            std::abort();
        entries = opened->entries.size();
        // Freed here by hand, while the clock stands; left to the end of the scope, it would be
        // counted. The clock has to run again before the loop goes round, as the library stops it
        // itself after the last iteration.
        opened.reset();
        archive.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
}

// Ends at the parsed document: turning JSON into entries is not done here and shows up as the
// distance to BM_ArchiveOpen.
void BM_ArchiveOpenFloor(benchmark::State& state)
{
    const History history(10'000, state.range(0) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto executor = std::make_unique<Async::SerialQueue>(QStringLiteral("ArchiveOpenFloor"));
        // Lives outside the job so that the parsed tree can be freed with the clock stopped. The
        // file's bytes and the opened JSON are locals of the job, and freeing them is counted.
        std::optional<QJsonDocument> document;
        state.ResumeTiming();
        onWorker(*executor, [&] {
            QFile file(history.store.indexURL());
            if (!file.open(QIODevice::ReadOnly))
                std::abort();
            const QByteArray json
                = SealedRecord::openSealed(file.readAll(), benchKey(), SealedRecord::indexLabel);
            document = QJsonDocument::fromJson(json);
        });
        state.PauseTiming();
        // A failed parse leaves a null document, which is not an object, so this catches it too.
        if (!document->isObject())
            std::abort();
        document.reset();
        executor.reset();
        state.ResumeTiming();
    }
}

// LZFSE_FIXTURES is a string literal set by the build and joined to the file name at compile time.
// A missing file ends the run, since an empty text would give a meaningless time.
QByteArray text200k()
{
    QFile file(QStringLiteral(LZFSE_FIXTURES "/text-200k.bin"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

/// A 3840×2160 desktop: flat panels, window title bars, lines of text-like marks and a photo-like gradient.
QByteArray screenPng()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(QColor(0x2e, 0x34, 0x40));
    QPainter painter(&image);
    QRandomGenerator random(11);
    for (int w = 0; w < 6; ++w) {
        // Each window lies 560 to the right of and 200 below the one before, and covers part of
        // it. The sixth starts at x 2900 and would reach 4400, so the image's edge cuts it off.
        const QRect window(100 + w * 560, 120 + w * 200, 1500, 1000);
        painter.fillRect(window, QColor(0xf5, 0xf1, 0xeb));
        // Taking 960 off the bottom of a 1000 high window leaves a title bar of 40.
        painter.fillRect(window.adjusted(0, 0, 0, -960), QColor(0x1b, 0x31, 0x49));
        for (int line = 0; line < 40; ++line) {
            // Steps of 8 to 37 with marks 4 to 23 wide give uneven gaps and some overlaps, so rows
            // do not repeat. The last of the 40 rows ends 930 below the window's top, still inside
            // it.
            for (int x = window.left() + 20; x < window.right() - 40; x += 8 + int(random.bounded(30))) {
                painter.fillRect(QRect(x, window.top() + 60 + line * 22, 4 + int(random.bounded(20)), 12),
                    QColor::fromRgb(random.generate()).darker(300));
            }
        }
    }
    QLinearGradient gradient(0, 1600, 3840, 2160);
    gradient.setColorAt(0, Qt::darkCyan);
    gradient.setColorAt(1, Qt::darkMagenta);
    // Painted last, over the feet of the lower windows: 1700 plus 460 is the image's full height
    // of 2160.
    painter.fillRect(QRect(0, 1700, 3840, 460), gradient);
    painter.end();
    const auto png = ImageIO::writePng(image, {});
    if (!png)
        std::abort();
    return *png;
}

void BM_IngestText(benchmark::State& state)
{
    const auto dir = memoryFolder();
    ClipboardArchive archive(ClipboardStore { dir->path() + QStringLiteral("/Clipboard") },
        std::make_shared<EphemeralClipboardKey>(benchKey()));
    // Made before the loop, so reading the fixture is not part of an ingest's time.
    const PasteboardSnapshot copy { ClipboardKind::text, { { { PasteboardType::plainText, text200k() } } }, {} };
    for (auto _ : state) {
        const ClipboardIngest ingest = Async::waitFor(archive.ingest(copy, {}, false, {}, ClipboardDate::now()));
        // The same bytes go in every time and have to be added every time; another outcome would
        // be other work.
        if (ingest.kind() != ClipboardIngest::Case::added)
            std::abort();
    }
}

void BM_IngestTextFloor(benchmark::State& state)
{
    const QByteArray text = text200k();
    // One queue serves all iterations, as one archive does in BM_IngestText.
    Async::SerialQueue executor(QStringLiteral("IngestTextFloor"));
    for (auto _ : state) {
        onWorker(executor, [&] {
            const QByteArray sealed
                = SealedRecord::seal(text, true, benchKey(), SealedRecord::blobLabel(QUuid::createUuid()));
            // Nothing else reads the sealed bytes, so this keeps the compiler from dropping the
            // work.
            benchmark::DoNotOptimize(sealed.constData());
        });
    }
}

void BM_IngestImage(benchmark::State& state)
{
    const auto dir = memoryFolder();
    ClipboardArchive archive(ClipboardStore { dir->path() + QStringLiteral("/Clipboard") },
        std::make_shared<EphemeralClipboardKey>(benchKey()));
    const PasteboardSnapshot copy { ClipboardKind::image, { { { PasteboardType::png, screenPng() } } }, {} };
    for (auto _ : state) {
        const ClipboardIngest ingest = Async::waitFor(archive.ingest(copy, {}, false, {}, ClipboardDate::now()));
        // The thumbnail is required, as the floor makes one as well.
        if (ingest.kind() != ClipboardIngest::Case::added || !ingest.entry().thumbnail)
            std::abort();
    }
}

void BM_IngestImageFloor(benchmark::State& state)
{
    const QByteArray png = screenPng();
    Async::SerialQueue executor(QStringLiteral("IngestImageFloor"));
    for (auto _ : state) {
        onWorker(executor, [&] {
            const QByteArray sealed
                = SealedRecord::seal(png, false, benchKey(), SealedRecord::blobLabel(QUuid::createUuid()));
            QBuffer input;
            input.setData(png);
            input.open(QIODevice::ReadOnly);
            QImageReader reader(&input);
            // Decodes the full picture before scaling. Keeping the aspect ratio turns 3840×2160
            // into 256×144.
            const QImage thumbnail = reader.read().scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QByteArray thumbnailPng;
            QBuffer output(&thumbnailPng);
            output.open(QIODevice::WriteOnly);
            QImageWriter(&output, "png").write(thumbnail);
            const QByteArray sealedThumbnail = SealedRecord::seal(
                thumbnailPng, false, benchKey(), SealedRecord::blobLabel(QUuid::createUuid()));
            benchmark::DoNotOptimize(sealed.constData());
            benchmark::DoNotOptimize(sealedThumbnail.constData());
        });
    }
}

} // namespace

// Without UseRealTime the library would go by the main thread's CPU time, and that thread merely
// waits for the worker here.
BENCHMARK(BM_ArchiveOpen)->ArgName("images")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveOpenFloor)->ArgName("images")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IngestText)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IngestTextFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IngestImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IngestImageFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

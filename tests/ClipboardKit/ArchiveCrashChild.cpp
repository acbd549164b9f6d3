// Works an archive as the clipboard history does, without end, and tells its parent about every save: the ids of
// the list it is about to save ("SAVING id,id,…"), then "ACK" once the save returned. The parent kills it at any
// moment and checks what a new opening finds.
#include "ClipboardTestSupport.h"

#include <QCoreApplication>

#include <cstdio>

using namespace ClipboardTest;

namespace {

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray idList(const QList<ClipboardEntry>& entries)
{
    QByteArrayList ids;
    for (const ClipboardEntry& entry : entries)
        ids.append(entry.id.toByteArray(QUuid::WithoutBraces));
    return ids.join(',');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    ClipboardArchive archive(ClipboardStore { QString::fromLocal8Bit(argv[1]) },
        std::make_shared<EphemeralClipboardKey>(testKey()));
    QRandomGenerator random(quint32(QByteArray(argv[2]).toUInt()));

    QList<ClipboardEntry> entries = Async::waitFor(archive.open()).entries;
    QSet<QString> hashes;
    for (const ClipboardEntry& entry : std::as_const(entries))
        hashes.insert(entry.contentHash);

    for (quint32 step = 0;; ++step) {
        QList<QUuid> unusedBlobs;
        const quint32 action = random.bounded(10);
        if (action < 5 || entries.size() < 3) {
            const QByteArray text = randomBytes(random.bounded(50, 30000), random.generate()).toBase64();
            const PasteboardSnapshot copy = snapshot(ClipboardKind::text, { { { PasteboardType::plainText, text } } });
            const ClipboardIngest ingest = Async::waitFor(archive.ingest(copy, {}, false, hashes, ClipboardDate::now()));
            if (ingest.kind() != ClipboardIngest::Case::added)
                return 3;
            entries.prepend(ingest.entry());
        } else if (action < 7) {
            const PasteboardSnapshot copy = snapshot(
                ClipboardKind::image, { { { PasteboardType::png, imageFile(96, 96, "png", random.generate()) } } });
            const ClipboardIngest ingest = Async::waitFor(archive.ingest(copy, {}, false, hashes, ClipboardDate::now()));
            if (ingest.kind() != ClipboardIngest::Case::added)
                return 3;
            entries.prepend(ingest.entry());
        } else if (action == 7) {
            ClipboardEntry again = entries.takeAt(random.bounded(entries.size()));
            again.lastCopied = ClipboardDate::now();
            entries.prepend(again);
        } else if (action == 8) {
            unusedBlobs = entries.takeAt(random.bounded(entries.size())).blobIDs();
        } else {
            // An order no journal record can express: the save writes the index.
            std::reverse(entries.begin(), entries.end());
        }
        hashes.insert(entries.first().contentHash);
        // The limits keep the history short.
        if (entries.size() > 40)
            unusedBlobs += entries.takeLast().blobIDs();

        say("SAVING " + idList(entries));
        Async::waitFor(archive.save(entries));
        say("ACK");
        // Blobs go only once no stored list names them any more.
        if (!unusedBlobs.isEmpty())
            Async::waitFor(archive.removeBlobs(unusedBlobs));
    }
}

#pragma once

#include "ClipboardKit/ClipboardArchive.h"
#include "Platform/Async/Run.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace ClipboardTest {

inline const Crypto::SymmetricKey& testKey()
{
    static const Crypto::SymmetricKey key(QByteArray(32, '\x42'));
    return key;
}

/// A key provider that answers a fixed key, reports it as new or not, and can fail, counting its calls.
class ScriptedKeyProvider final : public ClipboardKeyProviding {
public:
    explicit ScriptedKeyProvider(Crypto::SymmetricKey key = testKey(), bool created = false)
        : key_(std::move(key))
        , created(created)
    {
    }

    ClipboardKey key() const override
    {
        ++calls;
        if (failure)
            throw *failure;
        return { key_, created };
    }

    Crypto::SymmetricKey key_;
    bool created;
    std::optional<ClipboardKeyError> failure;
    mutable int calls = 0;
};

/// A text entry with inline representations only.
inline ClipboardEntry textEntry(const QString& text, double copiedAt = 1000)
{
    ClipboardEntry entry;
    entry.id = QUuid::createUuid();
    entry.kind = ClipboardKind::text;
    entry.items = { ClipboardItem { { ClipboardRepresentation { QStringLiteral("public.utf8-plain-text"),
                                        text.toUtf8(), std::nullopt, text.toUtf8().size() } },
        std::nullopt } };
    entry.firstCopied = ClipboardDate { copiedAt };
    entry.lastCopied = ClipboardDate { copiedAt };
    entry.text = text;
    entry.contentHash = QString(64, QLatin1Char('a'));
    entry.storedSize = text.toUtf8().size();
    return entry;
}

inline QList<QUuid> idsOf(const QList<ClipboardEntry>& entries)
{
    QList<QUuid> ids;
    for (const ClipboardEntry& entry : entries)
        ids.append(entry.id);
    return ids;
}

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

inline bool fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

/// The names in a folder (hidden ones included), sorted.
inline QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

/// A store in a fresh temporary folder and an archive on it, whose operations the test awaits.
struct ArchiveFixture {
    QTemporaryDir dir;
    ClipboardStore store { dir.path() + QStringLiteral("/Clipboard") };
    std::shared_ptr<ScriptedKeyProvider> provider = std::make_shared<ScriptedKeyProvider>();
    std::unique_ptr<ClipboardArchive> archive = std::make_unique<ClipboardArchive>(store, provider);

    /// A second archive on the same folder and key, as a later run of the app would make.
    void relaunch() { archive = std::make_unique<ClipboardArchive>(store, provider); }

    ClipboardArchive::Opened open() { return Async::waitFor(archive->open()); }
    qint64 save(const QList<ClipboardEntry>& entries) { return Async::waitFor(archive->save(entries)); }
    ClipboardIngest ingest(const PasteboardSnapshot& snapshot, const QSet<QString>& known = {})
    {
        return Async::waitFor(
            archive->ingest(snapshot, QStringLiteral("org.example.Editor"), false, known, ClipboardDate { 5000 }));
    }
    QList<ClipboardRestoredItem> restore(const ClipboardEntry& entry)
    {
        return Async::waitFor(archive->restore(entry));
    }
    void removeAll() { Async::waitFor(archive->removeAll()); }

    QStringList blobNames() const { return namesIn(store.blobsURL()); }
};

/// The exception a call throws, as a pointer to test against; null when it throws nothing.
inline std::exception_ptr thrownBy(const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <typename E> std::optional<E> errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace ClipboardTest

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace ClipboardTest {

/// A noisy image (so that it does not compress to nothing) in `format` ("png", "tiff", "jpeg"…).
inline QByteArray imageFile(int width, int height, const char* format, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    // A bright top-left corner, to tell which way the image stands.
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width / 4; ++x)
            image.setPixel(x, y, 0xffffffffu);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

/// A JPEG whose Exif block says its pixels are stored turned: orientation 6 shows them turned a quarter clockwise.
inline QByteArray jpegWithExifOrientation(const QByteArray& jpeg, quint16 orientation)
{
    // A little-endian TIFF block with one entry: Orientation (0x0112), SHORT, count 1.
    QByteArray tiff("II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 26);
    tiff[18] = char(orientation & 0xff);
    tiff[19] = char(orientation >> 8);
    const QByteArray segment = QByteArray("\xff\xe1\x00\x22", 4) + QByteArray("Exif\0\0", 6) + tiff;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline PasteboardSnapshot snapshot(ClipboardKind kind, QList<QList<PasteboardData>> items)
{
    return PasteboardSnapshot { kind, std::move(items), std::nullopt };
}

} // namespace ClipboardTest

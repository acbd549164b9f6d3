// Document packages: written whole or not at all, read only when consistent.
#include "Platform/Async/Run.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/DocumentError.h"
#include "ZevizuZur/DocumentPackage.h"
#include "TestImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <variant>

namespace {

using TestImages::sample;

// The folder comes from the build's source path macro, so the fixtures are found whatever the
// working directory is. The trailing slash lets a file name be appended directly.
const QString fixtures = QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/fixtures/images/");

// Builds a document that reading accepts: its image size is the image's own, and it has one
// annotation. The annotation gets a new UUID on each call, so two documents made this way are not
// equal; a test that compares must keep the one it wrote.
AnnotationDocument packageDocumentFor(const QImage& image, double scale = 1)
{
    AnnotationDocument document;
    document.imageSize = QSizeF(image.size());
    document.scale = scale;
    document.annotations.append(
        Annotation { QUuid::createUuid(), AnnotationShape::rectangle(QRectF(2, 2, 10, 8)), AnnotationStyle { { 1, 0, 0, 1 }, 3 } });
    return document;
}

QByteArray pngOf(const QImage& image)
{
    return ImageIO::writeImage(image, ImageIO::pngType, {}).value();
}

// An unreadable file gives a marker text instead of an empty array, so a missing file can't pass
// for an empty one and the failed comparison shows what happened.
QByteArray contents(const QString& path)
{
    return Files::readAll(path).value_or(QByteArray("<missing>"));
}

/// What an operation threw, as a comparable text: the error's printed form, or "" when nothing was thrown.
QString thrown(const std::function<void()>& operation)
{
    // Anything not derived from std::exception passes through and is left to the test framework.
    try {
        operation();
    } catch (const Files::FileError& e) {
        // File errors are reported by their code, which lets the tests compare them by number.
        // This handler stands before the general one, which would give the message text instead.
        return QStringLiteral("FileError %1").arg(e.code());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Hidden and system entries are listed too, so leftovers with a dotted name count. The order by
// name lets the result be compared with a literal list. A folder that doesn't exist also gives an
// empty list.
QStringList packageEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Makes writes fail for a different reason each time and looks at the parent folder after each
// one. Whatever step the failure comes from, the folder must look as it did before.
TEST(DocumentPackage, AWriteThatFailsLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QImage image = sample(20, 10);
    const AnnotationDocument document = packageDocumentFor(image);
    QDir().mkdir(dir.path() + "/Documents");
    // An empty folder already stands at one target location. The write has to refuse it, and must
    // neither fill nor remove it.
    QDir().mkdir(dir.path() + "/Documents/taken.vantorelle");
    // The causes are a parent folder that doesn't exist, a location that is taken, a source file
    // that is gone and a null image that can't be encoded. The numbers are the system's error
    // codes; 2 is "no such file or directory" for both the missing parent and the missing PNG.
    const struct {
        QString location;
        DocumentPackage::Original original;
        QString error;
    } cases[] = {
        { dir.path() + "/missing/a.vantorelle", DocumentPackage::Original::fromImage(image), "FileError 2" },
        { dir.path() + "/Documents/taken.vantorelle", DocumentPackage::Original::fromImage(image), "FileError 17" },
        { dir.path() + "/Documents/b.vantorelle",
            DocumentPackage::Original::fromPNGFile(QUrl::fromLocalFile(dir.path() + "/gone.png")), "FileError 2" },
        { dir.path() + "/Documents/c.vantorelle", DocumentPackage::Original::fromImage(QImage()),
            "DocumentPackageError.encodingFailed" },
    };
    for (const auto& c : cases) {
        const QString error = thrown([&]() {
            DocumentPackage::write(QUrl::fromLocalFile(c.location), c.original, document, QByteArray("bookmark"));
        });
        // An existing folder at the location is either "exists" or "not empty", as the file system tells it.
        EXPECT_TRUE(error == c.error || (c.error == "FileError 17" && error == "FileError 39")) << error.toStdString();
        // The check runs after each case, so a partial package or a temporary folder is blamed on
        // the write that left it. It also proves that the taken folder still exists, which the
        // next check alone would not.
        EXPECT_EQ(packageEntries(dir.path() + "/Documents"), QStringList { "taken.vantorelle" }) << c.location.toStdString();
        EXPECT_TRUE(packageEntries(dir.path() + "/Documents/taken.vantorelle").isEmpty());
    }
    // The first case writes below a folder that doesn't exist; the write must not create that
    // parent on its own.
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing"));

    AnnotationDocument unwritable = document;
    // JSON has no notation for NaN, so the failure comes from encoding the document, while the
    // location and the image are both fine.
    unwritable.scale = std::nan("");
    EXPECT_THROW(DocumentPackage::write(QUrl::fromLocalFile(dir.path() + "/Documents/d.vantorelle"),
                     DocumentPackage::Original::fromImage(image), unwritable, std::nullopt),
        EncodingError);
    EXPECT_EQ(packageEntries(dir.path() + "/Documents"), QStringList { "taken.vantorelle" });
}

TEST(DocumentPackage, EachKindOfOriginalIsWrittenAndReadBack)
{
    QTemporaryDir dir;
    const QImage image = sample(20, 10);
    const QByteArray png = pngOf(image);
    TestImages::write(dir.path() + "/capture.png", png);
    const struct {
        const char* name;
        DocumentPackage::Original original;
        double scale;
        std::optional<QByteArray> bookmark;
        // The exact bytes expected in original.png. It is empty for originals given as an image,
        // because there the writer does the encoding and the bytes aren't known beforehand.
        std::optional<QByteArray> stored;
        // The resolution follows the scale at 72 dots per inch for scale 1, so scale 2 gives 144.
        // Scale 0.5 stays at 72 and does not drop to 36.
        int dotsPerInch;
    } cases[] = {
        { "image-2x", DocumentPackage::Original::fromImage(image), 2, std::nullopt, std::nullopt, 144 },
        { "image-half", DocumentPackage::Original::fromImage(image), 0.5, std::nullopt, std::nullopt, 72 },
        { "data", DocumentPackage::Original::fromPNGData(png), 1, QByteArray("record"), png, 72 },
        { "file", DocumentPackage::Original::fromPNGFile(QUrl::fromLocalFile(dir.path() + "/capture.png")), 1,
            std::nullopt, png, 72 },
    };
    for (const auto& c : cases) {
        const QUrl location = QUrl::fromLocalFile(dir.path() + "/" + c.name + ".vantorelle");
        const AnnotationDocument document = packageDocumentFor(image, c.scale);
        // The wait matters: the package is inspected directly afterwards and has to be complete by
        // then.
        Async::waitFor(DocumentPackage::writeAsync(location, c.original, document, c.bookmark));
        const QString package = location.toLocalFile();
        // The names stand in sorted order, as packageEntries returns them. Without a bookmark
        // there must be no bookmark file at all, not an empty one.
        const QStringList expected = c.bookmark ? QStringList { "document.json", "image.bookmark", "original.png" }
                                                : QStringList { "document.json", "original.png" };
        EXPECT_EQ(packageEntries(package), expected) << c.name;
        // PNG data and PNG files have to arrive byte for byte, without being decoded and encoded
        // again.
        if (c.stored) {
            EXPECT_EQ(contents(package + "/original.png"), *c.stored) << c.name;
        }
        EXPECT_EQ(contents(package + "/document.json"), document.encodedJSON());
        if (c.bookmark) {
            EXPECT_EQ(contents(package + "/image.bookmark"), *c.bookmark);
        }
        QImageReader reader(package + "/original.png");
        // PNG stores whole dots per metre, and one inch is 0.0254 m. For 144 dots per inch that is
        // 5669 per metre, which gives 143.99 back, hence the rounding.
        EXPECT_EQ(qRound(reader.read().dotsPerMeterX() * 0.0254), c.dotsPerInch) << c.name;

        const DocumentPackage::Contents read = Async::waitFor(DocumentPackage::readAsync(location));
        EXPECT_EQ(read.document, document);
        // QImage's comparison also looks at the pixel format, and a decoded PNG may have another
        // one than the sample, so both are brought to RGB32 first.
        EXPECT_EQ(read.original.convertToFormat(QImage::Format_RGB32), image) << c.name;
    }
    // The packages' parent folder is searched, since that is where a staging folder left over from
    // a write would show.
    EXPECT_EQ(packageEntries(dir.path()).filter(".staging"), QStringList());
}

// Several cases have more than one fault, and the expected error then tells which check comes
// first: the document and its version before the original, the crop before the background.
TEST(DocumentPackage, AReadChecksInItsOrderAndRefusesInconsistentPackages)
{
    QTemporaryDir dir;
    const QImage image = sample(100, 80);
    const QByteArray png = pngOf(image);
    // Each document starts out valid and gets just the given change, so a refusal can be put down
    // to that change.
    const auto json = [&](const std::function<void(AnnotationDocument&)>& change) {
        AnnotationDocument document = packageDocumentFor(image);
        change(document);
        return document.encodedJSON();
    };
    const auto same = [](AnnotationDocument&) {};
    QByteArray newer = json(same);
    // This depends on the encoder writing the version with exactly this spacing. If the text isn't
    // found, nothing is replaced and the case fails with a missing original instead of a newer
    // version.
    newer.replace("\"version\": 2", "\"version\": 3");
    QByteArray jpeg = Files::readAll(fixtures + "jpeg-named.png").value();
    Background invalid;
    invalid.padding = -1;

    const struct {
        const char* name;
        // No value means that the file isn't created, while an empty array creates an empty file.
        // The two lead to different errors for the original: missing and unreadable.
        std::optional<QByteArray> document;
        std::optional<QByteArray> original;
        // An empty text means that the read must succeed. This holds for the smallest positive
        // scale and for a crop equal to the whole image, the outermost values still allowed. A
        // crop from 50 with width 51 ends at 101 and is one pixel too wide for 100.
        QString error;
    } cases[] = {
        { "empty", std::nullopt, std::nullopt, "DocumentPackageError.missingDocument" },
        { "no document", std::nullopt, png, "DocumentPackageError.missingDocument" },
        { "newer, no original", newer, std::nullopt, "DocumentError.newerVersion(3)" },
        { "damaged json", QByteArray("{\"version\": 2,"), png, "dataCorrupted" },
        { "no original", json(same), std::nullopt, "DocumentPackageError.missingOriginal" },
        { "jpeg original", json(same), jpeg, "DocumentPackageError.unreadableOriginal" },
        { "empty original", json(same), QByteArray(), "DocumentPackageError.unreadableOriginal" },
        { "half pixel", json([](auto& d) { d.imageSize = QSizeF(100.5, 80); }), png, "DocumentPackageError.imageMismatch" },
        { "other size", json([](auto& d) { d.imageSize = QSizeF(80, 100); }), png, "DocumentPackageError.imageMismatch" },
        { "scale 0", json([](auto& d) { d.scale = 0; }), png, "DocumentPackageError.invalidScale" },
        { "scale -1", json([](auto& d) { d.scale = -1; }), png, "DocumentPackageError.invalidScale" },
        { "subnormal scale", json([](auto& d) { d.scale = 4.9e-324; }), png, "" },
        { "crop at 0.5", json([](auto& d) { d.crop = QRectF(0.5, 0, 10, 10); }), png, "DocumentPackageError.invalidCrop" },
        { "empty crop", json([](auto& d) { d.crop = QRectF(10, 10, 0, 10); }), png, "DocumentPackageError.invalidCrop" },
        { "crop past the edge", json([](auto& d) { d.crop = QRectF(50, 0, 51, 80); }), png,
            "DocumentPackageError.invalidCrop" },
        { "whole-image crop", json([](auto& d) { d.crop = QRectF(0, 0, 100, 80); }), png, "" },
        { "bad background", json([&](auto& d) { d.background = invalid; }), png,
            "DocumentPackageError.invalidBackground" },
        { "crop and background both wrong", json([&](auto& d) {
              // Both values are wrong here, and the crop is the one that has to be reported.
              d.crop = QRectF(0.5, 0, 10, 10);
              d.background = invalid;
          }),
            png, "DocumentPackageError.invalidCrop" },
    };
    int index = 0;
    for (const auto& c : cases) {
        // Packages are numbered so that each case starts with a folder of its own.
        const QString package = dir.path() + QStringLiteral("/%1.vantorelle").arg(index++);
        QDir().mkdir(package);
        if (c.document)
            TestImages::write(package + "/document.json", *c.document);
        if (c.original)
            TestImages::write(package + "/original.png", *c.original);
        const QString error = thrown([&]() { DocumentPackage::read(QUrl::fromLocalFile(package)); });
        // Only a part of the message has to match, but a successful read must give no message at
        // all.
        EXPECT_TRUE(c.error.isEmpty() ? error.isEmpty() : error.contains(c.error))
            << c.name << ": " << error.toStdString();
        // Reading must leave the package alone: it still holds as many entries as were put in,
        // from 0 to 2.
        EXPECT_EQ(packageEntries(package).size(), int(c.document.has_value()) + int(c.original.has_value())) << c.name;
    }
}

TEST(DocumentPackage, ExtraEntriesAreIgnoredAndOddFilesFailAsFiles)
{
    QTemporaryDir dir;
    const QImage image = sample(30, 20);
    const QString package = dir.path() + "/p.vantorelle";
    DocumentPackage::write(QUrl::fromLocalFile(package), DocumentPackage::Original::fromImage(image), packageDocumentFor(image),
        std::nullopt);
    TestImages::write(package + "/notes.txt", "x");
    QDir().mkdir(package + "/folder");
    EXPECT_EQ(DocumentPackage::read(QUrl::fromLocalFile(package)).original.size(), QSize(30, 20));

    // A folder takes the place of the document's file. The name still exists, so the read must
    // report the system's "is a directory" error and not a missing document.
    QFile::remove(package + "/document.json");
    QDir().mkdir(package + "/document.json");
    EXPECT_EQ(thrown([&]() { DocumentPackage::read(QUrl::fromLocalFile(package)); }), QStringLiteral("FileError %1").arg(EISDIR));
}

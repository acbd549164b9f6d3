// The document library: packages linked from their images, found again, and cleaned up when their image is gone.
#include "Platform/Async/Run.h"
#include "Platform/Crypto/Crypto.h"
#include "Platform/Files/ExtendedAttributes.h"
#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"
#include "Platform/SystemLog/SystemLog.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "ZevizuZur/DocumentLibrary.h"
#include "TestImages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

namespace {

using TestImages::sample;

// The single arrow gives the tests a way to tell documents apart: one from here has 1 annotation,
// while `saveOver` appends a second and so saves 2. The UUID is new on each call, so two documents
// for the same image are never equal by annotation id.
AnnotationDocument documentFor(const QImage& image)
{
    AnnotationDocument document;
    document.imageSize = QSizeF(image.size());
    document.annotations.append(Annotation { QUuid::createUuid(), AnnotationShape::arrow(QPointF(1, 1), QPointF(20, 9)),
        AnnotationStyle { { 0, 0, 1, 1 }, 2 } });
    return document;
}

// Hidden and system entries are listed so that staging folders, whose names start with a dot, and
// pipes cannot go unnoticed. Sorting by name lets two lists be compared directly. A folder that
// does not exist gives an empty list, so an expected empty list also holds where the library never
// made its folder.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/// A library on a temporary folder whose clock and creation dates the test sets.
struct Fixture {
    // Declared first because the paths and the library below are built from it in declaration
    // order. Its destructor deletes the folder with what a test left in it.
    QTemporaryDir dir { QDir::homePath() + "/library-XXXXXX" };
    QString pictures = dir.path() + "/Pictures";
    // The library reads this clock through its callback, so a test moves time by assigning here
    // and never waits.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Keyed by cleaned path, the form the callback looks up; a key with "." or ".." in it would
    // not be found.
    std::map<QString, QDateTime> created;
    /// Files below it live on a file system that keeps no user attributes, as a FAT stick.
    QString withoutAttributes = pictures + "/Stick";
    // The callbacks capture this holder by value, so it has to be initialised before `library`.
    // They keep the holder alive but not the fixture it points to, and may therefore run only
    // while the fixture exists.
    std::shared_ptr<Fixture*> self = std::make_shared<Fixture*>(this);
    DocumentLibrary library { dir.path() + "/Documents",
        DocumentLibrary::System {
            [self = self]() { return (*self)->now; },
            [self = self](const QString& path) -> std::optional<QDateTime> {
                const auto found = (*self)->created.find(QDir::cleanPath(path));
                if (found != (*self)->created.end())
                    return found->second;
                // A path without an entry counts as created this moment, whatever the clock says.
                // Its age stays zero even after `now` is moved, so anything that is to grow old
                // needs a date in `created`.
                return (*self)->now;
            },
            []() { return Files::MountTable::current(); },
            [self = self](const QString& path, const QString& name) {
                // The slash at the end limits the match to paths below the folder: "/Stick/a.png"
                // matches, "/Stickers/a.png" does not. Only the library's own reads come through
                // here; a test calling `Files::readExtendedAttribute` sees the real file system.
                if (path.startsWith((*self)->withoutAttributes + "/"))
                    return Files::AttributeRead { Files::AttributeRead::Status::failed, {}, ENOTSUP };
                return Files::readExtendedAttribute(path, name);
            },
            [self = self](const QString& path, const QString& name, const QByteArray& value) {
                // Writing fails with the same error as reading, so the library meets one
                // consistent volume without attributes.
                if (path.startsWith((*self)->withoutAttributes + "/"))
                    throw Files::FileError("setxattr", path, ENOTSUP);
                Files::setExtendedAttribute(path, name, value);
            } } };

    Fixture() { QDir().mkpath(pictures); }

    // Tries a real `setxattr`, since support depends on the file system and its mount and can't be
    // told from the path. The probe file is gone again before the return and so does not turn up
    // in a later listing.
    static bool attributesWork(const QString& folder)
    {
        const QString probe = folder + "/probe";
        Files::createExclusive(probe, "x");
        const bool works = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
        QFile::remove(probe);
        return works;
    }

    /// Writes an image file and saves its document; gives the image's path and the package.
    std::pair<QString, QUrl> capture(const QString& name, int blue = 90)
    {
        const QImage image = sample(40, 24, blue);
        const QByteArray bytes = ImageIO::writeImage(image, ImageIO::pngType, {}).value();
        // The name may include a subfolder, such as "case0/capture.png"; the parent is made first
        // because writing the file would fail without it.
        const QString path = pictures + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The image has to be on disk before the save, which records a link on that very file. The
        // same bytes go to the save, so the digest in the link matches the file's contents.
        Files::createExclusive(path, bytes);
        const QUrl package = Async::waitFor(library.save(documentFor(image),
            DocumentPackage::Original::fromPNGFile(QUrl::fromLocalFile(path)), QUrl::fromLocalFile(path), bytes));
        return { path, package };
    }

    // Sets the creation date relative to `now` at the time of the call: with 3600 at 12:00 the
    // package dates from 11:00, old enough for a clean-up with a limit of 600 seconds. Moving
    // `now` afterwards adds to that age.
    void age(const QUrl& package, int seconds) { created[QDir::cleanPath(package.toLocalFile())] = now.addSecs(-seconds); }
};

// `GTEST_SKIP` returns from the function it stands in, so this belongs directly in a test's body;
// in a helper it would leave the helper and the test would run on. Used inside a loop it ends the
// whole test. The closing semicolon comes from the place of use.
#define REQUIRE_ATTRIBUTES(fixture)                                                                                    \
    if (!Fixture::attributesWork((fixture).dir.path()))                                                              \
    GTEST_SKIP() << "this file system keeps no user attributes"

// Reads the file directly, past the fixture's callbacks, and drops the status: the caller gets the
// text alone and can't tell why it is empty.
QString attribute(const QString& path)
{
    return QString::fromUtf8(Files::readExtendedAttribute(path, DocumentLibrary::linkAttributeName).value);
}

} // namespace

TEST(DocumentLibrary, ASaveWritesAPackageAndLinksTheImageToIt)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    const auto [image, package] = f.capture("Vantorelle 2026-03-01 12.00.00.png");
    const QString name = QFileInfo(package.toLocalFile()).fileName();
    // The id has to be in upper case with its dashes: 36 characters, followed by the 11 of the
    // extension. `chopped(11)` below depends on that length to get the id back from the name.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.vantorelle$").match(name).hasMatch());
    EXPECT_EQ(entries(package.toLocalFile()), QStringList({ "document.json", "image.bookmark", "original.png" }));
    // The original is kept byte for byte, not decoded and written again.
    EXPECT_EQ(Files::readAll(package.toLocalFile() + "/original.png"), Files::readAll(image));

    const QByteArray bytes = Files::readAll(image).value();
    const QString digest = QString::fromLatin1(Crypto::Sha256::hash(bytes).toHex());
    // Compares the whole text, so the order of the keys and the absence of spaces are part of what
    // is fixed here, along with the digest being that of the image file's bytes.
    EXPECT_EQ(attribute(image), QStringLiteral("{\"id\":\"%1\",\"sha256\":\"%2\"}").arg(name.chopped(11), digest));
    EXPECT_EQ(DocumentLibrary::linkState(QUrl::fromLocalFile(image)),
        DocumentLibrary::LinkState::linked({ QUuid::fromString(name.chopped(11)), digest }));

    const auto entry = Async::waitFor(f.library.entry(QUrl::fromLocalFile(image)));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, package);
    EXPECT_EQ(entry->contents.document.annotations.size(), 1);
    EXPECT_EQ(entry->contents.original.size(), QSize(40, 24));
}

// A link is usable when it parses, its digest matches the file's present bytes and its package
// exists. Each part below breaks one of these, with a working lookup before it to show that the
// link was good until then.
TEST(DocumentLibrary, ALookupFindsNothingWithoutAUsableLink)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    const auto [image, package] = f.capture("a.png");
    const QString link = attribute(image);
    // The id contains no dot, so the base name up to the last dot is exactly the id.
    const QString id = QFileInfo(package.toLocalFile()).completeBaseName();
    const auto lookup = [&](const QString& path) { return f.library.entryNow(QUrl::fromLocalFile(path)); };

    // The id in lower case still names the package.
    Files::setExtendedAttribute(image, DocumentLibrary::linkAttributeName, QString(link).replace(id, id.toLower()).toUtf8());
    EXPECT_TRUE(lookup(image));

    using Kind = DocumentLibrary::LinkState::Kind;
    // `state` is what `linkState` makes of the attribute alone, while the lookup must fail in
    // every row. The last two rows show the difference: they are well formed and count as linked,
    // though one digest starts with "x", which no hex digest can match, and the other id names a
    // package that was never written.
    const struct {
        const char* name;
        std::optional<QByteArray> value;
        Kind state;
    } cases[] = {
        { "no attribute", std::nullopt, Kind::none },
        { "empty", QByteArray(), Kind::unknown },
        { "malformed", QByteArray("{\"id\":"), Kind::unknown },
        { "no digest", QString("{\"id\":\"%1\"}").arg(id).toUtf8(), Kind::unknown },
        { "id not a uuid", QByteArray("{\"id\":\"1234\",\"sha256\":\"00\"}"), Kind::unknown },
        { "stale digest", QString(link).replace(QRegularExpression("\"sha256\":\"."), "\"sha256\":\"x").toUtf8(),
            Kind::linked },
        { "missing package", QString(link).replace(id, QUuid::createUuid().toString(QUuid::WithoutBraces)).toUtf8(),
            Kind::linked },
    };
    // Each round starts by taking the attribute off, so a row never sees the value of the one
    // before. The result is not checked, because after the row without an attribute there is
    // nothing to remove.
    for (const auto& c : cases) {
        ::removexattr(QFile::encodeName(image).constData(), "user.com.zelvix.vantorelle.document");
        // No value and an empty value are different cases: the first leaves the attribute off and
        // gives `none`, the second writes one of zero length and gives `unknown`.
        if (c.value)
            Files::setExtendedAttribute(image, DocumentLibrary::linkAttributeName, *c.value);
        EXPECT_EQ(DocumentLibrary::linkState(QUrl::fromLocalFile(image)).kind(), c.state) << c.name;
        EXPECT_FALSE(lookup(image)) << c.name;
    }

    // The file changed after it was saved; a folder carrying the link; nothing at all.
    Files::setExtendedAttribute(image, DocumentLibrary::linkAttributeName, link.toUtf8());
    EXPECT_TRUE(lookup(image));
    Files::atomicReplace(image + ".new", "changed");
    // The link is intact and its package exists, but its digest is that of the PNG and not of the
    // text "changed", so the lookup must turn it down.
    Files::setExtendedAttribute(image + ".new", DocumentLibrary::linkAttributeName, link.toUtf8());
    EXPECT_FALSE(lookup(image + ".new"));
    QDir().mkdir(f.pictures + "/folder.png");
    Files::setExtendedAttribute(f.pictures + "/folder.png", DocumentLibrary::linkAttributeName, link.toUtf8());
    EXPECT_FALSE(lookup(f.pictures + "/folder.png"));
    EXPECT_FALSE(lookup(f.pictures + "/missing.png"));
    // A file that can't be read is `unknown`, not `none`: nothing is known about its link, which
    // differs from knowing that it has none.
    EXPECT_EQ(DocumentLibrary::linkState(QUrl::fromLocalFile(f.pictures + "/missing.png")).kind(), Kind::unknown);

    // A linked, matching package that cannot be read is an error, not nothing.
    QFile::remove(package.toLocalFile() + "/original.png");
    // The image and its link are left alone, so the lookup gets past the link and the digest and
    // fails on the package's own contents.
    Files::createExclusive(package.toLocalFile() + "/original.png", "not a png");
    EXPECT_THROW(lookup(image), DocumentPackageError);
}

// A save that cannot link its image must not leave a package behind, as nothing would ever lead to
// it.
TEST(DocumentLibrary, AnImageThatRefusesAttributesGetsNoPackage)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    const QString fifo = f.pictures + "/pipe.png";
    // Linux allows user attributes on regular files and folders only, so setting one on a pipe
    // fails with EPERM even where the file system supports them. That differs from the ENOTSUP of
    // a volume without attributes, for which the library falls back to a record of its own.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QImage image = sample(10, 10);
    const QByteArray png = ImageIO::writeImage(image, ImageIO::pngType, {}).value();
    try {
        Async::waitFor(f.library.save(documentFor(image), DocumentPackage::Original::fromPNGData(png),
            QUrl::fromLocalFile(fifo), png));
        // Reached only if nothing was thrown; without it a save that succeeds would pass through
        // the `try` unnoticed.
        FAIL() << "the save succeeded";
    } catch (const DocumentLibraryError& error) {
        EXPECT_EQ(error, DocumentLibraryError::linkFailed(EPERM));
    }
    // The listing includes hidden names, so a staging folder left over from the failed save would
    // show here too.
    EXPECT_EQ(entries(f.library.folder), QStringList());

    // An image that does not exist cannot be recorded: the file system's error, and nothing written.
    EXPECT_THROW(f.library.saveNow(documentFor(image), DocumentPackage::Original::fromPNGData(png),
                     QUrl::fromLocalFile(f.pictures + "/missing.png"), png),
        Files::FileError);
    EXPECT_EQ(entries(f.library.folder), QStringList());
}

TEST(DocumentLibrary, ARemovalTouchesOnlyOrphanedPackagesOfItsOwnFolder)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    const auto [image, first] = f.capture("a.png");
    // Saved again: the image now links to the second package and the first is replaced.
    const QByteArray bytes = Files::readAll(image).value();
    // The bytes are those already in the file, so only the link changes: the image stays as it is
    // and its attribute now names the second package.
    const QUrl second = f.library.saveNow(documentFor(sample(40, 24)), DocumentPackage::Original::fromPNGData(bytes),
        QUrl::fromLocalFile(image), bytes);
    // Nothing is assumed about the order of the list, hence the two `contains`.
    const QList<QUrl> both = f.library.packages();
    EXPECT_EQ(both.size(), 2);
    EXPECT_TRUE(both.contains(first) && both.contains(second));
    EXPECT_FALSE(f.library.isOrphan(second, QUuid::fromString(QFileInfo(second.toLocalFile()).completeBaseName())));
    // The first package's image still exists but links to another document. That makes it an
    // orphan at once, without the waiting time a missing image gets.
    EXPECT_TRUE(f.library.isOrphan(first, QUuid::fromString(QFileInfo(first.toLocalFile()).completeBaseName())));

    // Other extensions and other folders are never touched; "." and ".." leading into the folder count.
    QDir().mkpath(f.dir.path() + "/Other/" + QFileInfo(first.toLocalFile()).fileName());
    // Has the name of a real orphan, so nothing but the folder can be what protects it.
    f.library.removeNow(QUrl::fromLocalFile(f.dir.path() + "/Other/" + QFileInfo(first.toLocalFile()).fileName()));
    EXPECT_TRUE(QFile::exists(f.dir.path() + "/Other/" + QFileInfo(first.toLocalFile()).fileName()));
    // The opposite case: the right folder and the orphan's id, but another extension.
    const QString renamed = f.library.folder + "/" + QFileInfo(first.toLocalFile()).completeBaseName() + ".bak";
    QDir().mkdir(renamed);
    f.library.removeNow(QUrl::fromLocalFile(renamed));
    EXPECT_TRUE(QFile::exists(renamed));

    // Cleaned, this is the first package's own path. "Other" was made above, so the file system
    // can follow the ".." as well.
    const QString roundabout = f.dir.path() + "/Other/../Documents/./" + QFileInfo(first.toLocalFile()).fileName();
    Async::waitFor(f.library.remove(QUrl::fromLocalFile(roundabout)));
    EXPECT_FALSE(QFile::exists(first.toLocalFile()));
    EXPECT_TRUE(QFile::exists(second.toLocalFile()));
}

// Removing a package asks whether any image still links to it, not just the one being saved. Here
// two files share a document, then one gets its own, then the other disappears.
TEST(DocumentLibrary, AReplacedPackageStaysWhileACopyOfItsImageLinksToIt)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    const auto [image, original] = f.capture("a.png");
    // A copy that keeps the attribute, as cp --preserve=xattr makes it, finds the same document.
    const QString copy = f.pictures + "/copy.png";
    Files::createExclusive(copy, Files::readAll(image).value());
    // The copy has the same bytes, so the digest in the copied link matches it as well and both
    // files lead to one package.
    Files::setExtendedAttribute(copy, DocumentLibrary::linkAttributeName, attribute(image).toUtf8());
    ASSERT_TRUE(f.library.entryNow(QUrl::fromLocalFile(copy)));
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(copy))->url, original);

    // The editor saves over the copy with a new document and removes the package it came from: the first image
    // still links to it, so it stays.
    const QByteArray edited = ImageIO::writeImage(sample(40, 24, 3), ImageIO::pngType, {}).value();
    Files::atomicReplace(copy, edited);
    // The new document takes its original from inside the old package, so the old one may be
    // removed only after this save; the other way round the picture without annotations would be
    // lost.
    const QUrl replacement = f.library.saveNow(documentFor(sample(40, 24)),
        DocumentPackage::Original::fromPNGFile(QUrl::fromLocalFile(original.toLocalFile() + "/original.png")),
        QUrl::fromLocalFile(copy), edited);
    // A refused removal is silent: it neither throws nor reports, and the package simply remains.
    f.library.removeNow(original);
    EXPECT_TRUE(QFile::exists(original.toLocalFile()));
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(image))->url, original);
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(copy))->url, replacement);

    // Once the first image is gone too, nothing links to it: the removal goes ahead once it was missed 30 days.
    QFile::remove(image);
    f.library.removeNow(original);
    EXPECT_TRUE(QFile::exists(original.toLocalFile()));
    // The wait is counted from the creation date of the missing note, which the fixture supplies.
    // Exactly 30 days is enough.
    f.created[QDir::cleanPath(DocumentLibrary::missingNote(original))] = f.now.addDays(-30);
    f.library.removeNow(original);
    EXPECT_FALSE(QFile::exists(original.toLocalFile()));
}

// Each case saves an image, changes something about it and gives the package an age; a single
// clean-up then judges them side by side.
TEST(DocumentLibrary, TheCleanUpRemovesOnlyOldPackagesWhoseImageIsGone)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    const int hour = 3600;
    // `age` is the package's age in seconds, `change` what happens to the image or the package
    // after the save, and `removed` whether the clean-up may take the package.
    struct Case {
        const char* name;
        int age;
        std::function<void(const QString& image, const QUrl& package)> change;
        bool removed;
    };
    const QString trash = Files::xdgDataHome() + "/Trash/files";
    QDir().mkpath(trash);
    QDir().mkpath(f.pictures + "/elsewhere");
    // Takes raw bytes rather than a `Link`, so that a damaged value can be written too.
    const auto linkTo = [](const QString& path, const QByteArray& value) {
        Files::setExtendedAttribute(path, DocumentLibrary::linkAttributeName, value);
    };
    // A package goes only when another file demonstrably stands in its image's place: one without
    // a link, or with a readable link to a different document. Wherever the evidence is missing or
    // unreadable, the package stays. With the limit of 600 seconds used below, 300 is too young
    // and an hour is old enough.
    const QList<Case> cases = {
        { "young, deleted", 300, [](const QString& image, const QUrl&) { QFile::remove(image); }, false },
        // Deleted or moved to another folder can't be told apart: missed for less than 30 days, both stay.
        { "old, deleted", hour, [](const QString& image, const QUrl&) { QFile::remove(image); }, false },
        { "old, kept", hour, [](const QString&, const QUrl&) {}, false },
        { "old, trashed", hour,
            [&](const QString& image, const QUrl&) { QFile::rename(image, trash + "/" + QFileInfo(image).fileName()); },
            false },
        { "old, renamed in its folder", hour,
            [](const QString& image, const QUrl&) { QFile::rename(image, image + ".renamed.png"); }, false },
        { "old, moved to another folder", hour,
            [&](const QString& image, const QUrl&) { QFile::rename(image, f.pictures + "/elsewhere/x.png"); }, false },
        { "old, on a disk that is not mounted", hour,
            [](const QString& image, const QUrl& package) {
                QFile::remove(image);
                QFile::remove(package.toLocalFile() + "/image.bookmark");
                // The record names a volume that is not there. The image can't be looked for, so
                // its absence proves nothing.
                Files::createExclusive(package.toLocalFile() + "/image.bookmark",
                    R"({"device":"1","inode":"2","path":"/media/nobody/Disk/a.png","volume":"/media/nobody/Disk"})");
            },
            false },
        { "old, without a bookmark", hour,
            [](const QString& image, const QUrl& package) {
                QFile::remove(image);
                QFile::remove(package.toLocalFile() + "/image.bookmark");
            },
            false },
        { "old, damaged bookmark", hour,
            [](const QString& image, const QUrl& package) {
                QFile::remove(image);
                QFile::remove(package.toLocalFile() + "/image.bookmark");
                Files::createExclusive(package.toLocalFile() + "/image.bookmark", "\x01\x02 not a record");
            },
            false },
        { "old, replaced by a file linking elsewhere", hour,
            [&](const QString& image, const QUrl&) {
                Files::atomicReplace(image, "other");
                // Replacing the file gave it a new one without the attribute, so the foreign link
                // has to be written afterwards.
                linkTo(image, DocumentLibrary::Link { QUuid::createUuid(), "00" }.encoded());
            },
            true },
        { "old, replaced by a file without a link", hour,
            [](const QString& image, const QUrl&) { Files::atomicReplace(image, "other"); }, true },
        { "old, replaced by a file whose link cannot be read", hour,
            [&](const QString& image, const QUrl&) {
                Files::atomicReplace(image, "other");
                // This text can't be parsed, so it can't show that the file belongs to another
                // document; unlike a readable foreign link it protects the package.
                linkTo(image, "{damaged");
            },
            false },
    };
    QList<QUrl> packages;
    for (int i = 0; i < cases.size(); ++i) {
        // A folder for each case keeps the images apart though they share a file name, and stops
        // the rename of one case from touching another.
        const auto [image, package] = f.capture(QStringLiteral("case%1/capture.png").arg(i), 100 + i);
        cases[i].change(image, package);
        f.age(package, cases[i].age);
        packages.append(package);
    }
    // Not a package's name: kept and counted. Staging folders: the old one goes, uncounted.
    QDir().mkdir(f.library.folder + "/notes.vantorelle");
    f.age(QUrl::fromLocalFile(f.library.folder + "/notes.vantorelle"), hour);
    QDir().mkdir(f.library.folder + "/.OLD.staging");
    QDir().mkdir(f.library.folder + "/.NEW.staging");
    // One second either side of the limit of 600 passed below: 601 goes, 599 stays, as a save
    // might still be writing there.
    f.age(QUrl::fromLocalFile(f.library.folder + "/.OLD.staging"), 601);
    f.age(QUrl::fromLocalFile(f.library.folder + "/.NEW.staging"), 599);

    const DocumentLibrary::Cleanup result = Async::waitFor(f.library.cleanUp(600));
    int removed = 0;
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(!QFile::exists(packages[i].toLocalFile()), cases[i].removed) << cases[i].name;
        removed += cases[i].removed ? 1 : 0;
    }
    // The second number is what was kept: 12 cases of which 2 are removed give 12 - 2 + 1 = 11,
    // the 1 being the notes folder. Neither staging folder is in either number. The outer
    // parentheses keep the macro from splitting its arguments at the comma in the braces.
    EXPECT_EQ(result, (DocumentLibrary::Cleanup { removed, qint64(cases.size()) - removed + 1 }));
    EXPECT_TRUE(QFile::exists(f.library.folder + "/notes.vantorelle"));
    EXPECT_FALSE(QFile::exists(f.library.folder + "/.OLD.staging"));
    EXPECT_TRUE(QFile::exists(f.library.folder + "/.NEW.staging"));
}

// Follows a moved and a deleted image through the same 30 days. The clean-up can't tell them
// apart; opening the moved one is what saves its document.
TEST(DocumentLibrary, AMissingImageKeepsItsDocumentThirtyDaysAndOpeningItLinksThemAgain)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    const auto [moved, movedPackage] = f.capture("moved/a.png", 1);
    const auto [deleted, deletedPackage] = f.capture("deleted/b.png", 2);
    // Kept to show at the end that linking the image again leaves the document itself unchanged.
    const QByteArray movedDocument = Files::readAll(movedPackage.toLocalFile() + "/document.json").value_or("none");
    QDir().mkpath(f.pictures + "/elsewhere");
    const QString movedTo = f.pictures + "/elsewhere/a.png";
    ASSERT_TRUE(QFile::rename(moved, movedTo));
    ASSERT_TRUE(QFile::remove(deleted));
    f.age(movedPackage, 3600);
    f.age(deletedPackage, 3600);
    const auto cleanUp = [&] { return f.library.cleanUpNow(600); };

    // The first clean-up that misses an image notes when; the notes age with the clock from there.
    EXPECT_EQ(cleanUp(), (DocumentLibrary::Cleanup { 0, 2 }));
    for (const QUrl& package : { movedPackage, deletedPackage }) {
        ASSERT_TRUE(QFile::exists(DocumentLibrary::missingNote(package)));
        // Pins the note to the present moment. Without an entry the fixture would report the
        // moving `now` as its creation date, and the note would never grow older.
        f.created[QDir::cleanPath(DocumentLibrary::missingNote(package))] = f.now;
    }
    f.now = f.now.addDays(29);
    EXPECT_EQ(cleanUp(), (DocumentLibrary::Cleanup { 0, 2 }));

    // The moved image, opened, still has its document, and is linked to it again.
    const auto entry = f.library.entryNow(QUrl::fromLocalFile(movedTo));
    ASSERT_TRUE(entry);
    // The rename carried the attribute along, so the file still names its package from its new
    // folder. The lookup also takes back the missing note, which ends the count for this package.
    EXPECT_EQ(entry->url, movedPackage);
    EXPECT_FALSE(QFile::exists(DocumentLibrary::missingNote(movedPackage)));

    // Past 30 days only the image that stayed missing loses its document.
    f.now = f.now.addDays(2);
    EXPECT_EQ(cleanUp(), (DocumentLibrary::Cleanup { 1, 1 }));
    EXPECT_FALSE(QFile::exists(deletedPackage.toLocalFile()));
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(movedTo))->url, movedPackage);
    EXPECT_EQ(Files::readAll(movedPackage.toLocalFile() + "/document.json").value_or("none"), movedDocument);
    // The note is checked after one more clean-up, so it may outlast its package by one run but no
    // longer.
    cleanUp();
    EXPECT_FALSE(QFile::exists(DocumentLibrary::missingNote(deletedPackage)));
}

// No check for attributes is needed here: the fixture's callbacks refuse them for this folder on
// any file system.
TEST(DocumentLibrary, OnAFileSystemWithoutAttributesTheLibrarysOwnRecordLinksImageAndDocument)
{
    Fixture f;
    // Has to exist before the first save, or the line counted at the end could be missed.
    SystemLog::ScopedCapture log;
    const auto [image, first] = f.capture("Stick/a.png", 1);
    // Read past the callbacks, this shows that the file really carries no link, so the lookups
    // below must rely on the library's own record.
    EXPECT_FALSE(Files::readExtendedAttribute(image, DocumentLibrary::linkAttributeName).status
        == Files::AttributeRead::Status::present);
    ASSERT_TRUE(QFile::exists(DocumentLibrary::linkNote(first)));
    ASSERT_TRUE(f.library.entryNow(QUrl::fromLocalFile(image)));
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(image))->url, first);

    // Saved again with new bytes: the new document is the image's, the first one goes with the clean-up.
    const QByteArray edited = ImageIO::writeImage(sample(40, 24, 7), ImageIO::pngType, {}).value();
    Files::atomicReplace(image, edited);
    // The image's file was replaced, so the record has to follow it to the new bytes and the new
    // package.
    const QUrl second = f.library.saveNow(documentFor(sample(40, 24)),
        DocumentPackage::Original::fromPNGData(edited), QUrl::fromLocalFile(image), edited);
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(image))->url, second);
    const auto [other, otherPackage] = f.capture("Stick/b.png", 2);
    f.age(first, 3600);
    f.age(second, 3600);
    f.age(otherPackage, 3600);
    // The first package goes without the 30 days, because its image is still there and belongs to
    // the second. The second and the one for the other image make up the 2 kept.
    EXPECT_EQ(f.library.cleanUpNow(600), (DocumentLibrary::Cleanup { 1, 2 }));
    EXPECT_FALSE(QFile::exists(first.toLocalFile()));
    EXPECT_FALSE(QFile::exists(DocumentLibrary::linkNote(first)));
    // Renamed in its folder, the record still finds it.
    const QString renamed = f.withoutAttributes + "/renamed.png";
    ASSERT_TRUE(QFile::rename(image, renamed));
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(renamed))->url, second);

    // Changed by another program: no document for the new bytes, and none thrown away for it.
    Files::atomicReplace(other, "changed elsewhere");
    EXPECT_FALSE(f.library.entryNow(QUrl::fromLocalFile(other)));
    EXPECT_EQ(f.library.cleanUpNow(600), (DocumentLibrary::Cleanup { 0, 2 }));

    // Said once for the volume, however many images were linked there.
    int lines = 0;
    // Three saves went to this folder by now, and the clean-ups and lookups read there too.
    for (const auto& entry : log.sink().entries())
        lines += entry.message.contains("keeps no extended attributes") ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

// A missing link alone does not make an orphan: the package's own record can still recognise the
// image, by its bytes or because the record is too old to rule it out.
TEST(DocumentLibrary, AnImageThatLostItsLinkKeepsItsDocumentAndIsLinkedAgain)
{
    Fixture f;
    REQUIRE_ATTRIBUTES(f);
    // There is no expected outcome to give, since every case has to keep its document.
    struct Case {
        const char* name;
        std::function<void(const QString& image, const QUrl& package)> change;
    };
    const QList<Case> cases = {
        { "its attribute removed",
            [](const QString& image, const QUrl&) {
                Files::removeExtendedAttribute(image, DocumentLibrary::linkAttributeName);
            } },
        { "restored from a backup: the same bytes in a new file",
            [](const QString& image, const QUrl&) { Files::atomicReplace(image, Files::readAll(image).value()); } },
        // A record made before records kept the bytes can't tell another file from its own: it is kept.
        { "other bytes, and a record without their digest",
            [](const QString& image, const QUrl& package) {
                // Other bytes in a new file would normally count as a foreign file. Clearing the
                // digest in the record below takes away the means to see that.
                Files::atomicReplace(image, ImageIO::writeImage(sample(40, 24, 5), ImageIO::pngType, {}).value());
                const QString record = package.toLocalFile() + "/image.bookmark";
                auto reference = Files::FileReference::decode(Files::readAll(record).value()).value();
                reference.sha256.clear();
                Files::atomicReplace(record, reference.encoded());
            } },
    };
    QList<std::pair<QString, QUrl>> saved;
    for (int i = 0; i < cases.size(); ++i) {
        saved.append(f.capture(QStringLiteral("case%1/a.png").arg(i), 100 + i));
        cases[i].change(saved[i].first, saved[i].second);
        f.age(saved[i].second, 3600);
    }
    // Two documents record one image that lost its link (the first save's was never removed): the newer is its own.
    const auto [twice, older] = f.capture("twice/a.png", 1);
    // Saved from the same image without removing the older package, so the records of both name
    // this file. With its attribute gone, only their dates can decide between them.
    const QUrl newer = f.library.saveNow(documentFor(sample(40, 24, 1)),
        DocumentPackage::Original::fromPNGFile(QUrl::fromLocalFile(twice)), QUrl::fromLocalFile(twice),
        Files::readAll(twice).value());
    Files::removeExtendedAttribute(twice, DocumentLibrary::linkAttributeName);
    // Both are past the limit of 600 seconds, so it is the order of the two dates and not their
    // age that picks the one to remove.
    f.age(older, 7200);
    f.age(newer, 3600);

    // The older of the pair is the 1 removed; the three cases and the newer package make 4 kept.
    EXPECT_EQ(f.library.cleanUpNow(600), (DocumentLibrary::Cleanup { 1, qint64(cases.size()) + 1 }));
    // The lookup needs the attribute and finds nothing without it, so success here shows that the
    // clean-up wrote the link again. It therefore has to run first.
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto entry = f.library.entryNow(QUrl::fromLocalFile(saved[i].first));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->url, saved[i].second);
    }
    EXPECT_FALSE(QFile::exists(older.toLocalFile()));
    ASSERT_TRUE(f.library.entryNow(QUrl::fromLocalFile(twice)));
    EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(twice))->url, newer);
}

namespace {

/// An image saved over with a new document of two annotations, as the editor saves it.
void saveOver(const DocumentLibrary& library, const QString& image)
{
    const QImage edited = sample(40, 24, 7);
    const QByteArray bytes = ImageIO::writeImage(edited, ImageIO::pngType, {}).value();
    AnnotationDocument document = documentFor(edited);
    document.annotations.append(documentFor(edited).annotations);
    // Holds the new bytes for the image's path; the image itself keeps its old contents until
    // `replaceTarget`.
    Files::StagedFile staged(image, bytes);
    // The library decides when the callback runs and so where the exchange of the image falls
    // between its own steps. The callback returns the path at which the image now lies.
    library.saveWithImageNow(document, DocumentPackage::Original::fromPNGData(bytes), staged, bytes,
        [](Files::StagedFile& file) {
            file.replaceTarget();
            return file.target();
        });
}

/// Fails the `step`-th step of the file layer (counted from 0) with `fail`; the steps before it run.
void failAtStep(int step, std::function<void(const char*, const QString&)> fail)
{
    auto reached = std::make_shared<int>(0);
    Files::FaultInjection::setHook([reached, step, fail](const char* name, const QString& path) {
        if ((*reached)++ == step)
            fail(name, path);
    });
}

/// How many steps of the file layer a save over an image takes.
int stepsOfASave()
{
    Fixture f;
    // Done before the hook is set, so the steps of this first save are not counted.
    const QString image = f.capture("a.png").first;
    auto steps = std::make_shared<int>(0);
    Files::FaultInjection::setHook([steps](const char*, const QString&) { ++*steps; });
    saveOver(f.library, image);
    // Taken off before the fixture goes, as later file operations would otherwise still be
    // counted.
    Files::FaultInjection::setHook({});
    return *steps;
}

} // namespace

TEST(DocumentLibrary, ASaveWithItsImageCutShortAtAnyStepLeavesTheImageWithItsOwnDocument)
{
    // kill -9 at each step in turn (a forked child ends there), and once after the last.
    const int steps = stepsOfASave();
    // Guards the loop itself: were the hook never called, the count would be 0 and the test would
    // check almost nothing.
    ASSERT_GT(steps, 5);
    // Runs one past the last step on purpose. With 8 steps, 0 to 7 end the child early and 8 lets
    // the save finish.
    for (int step = 0; step <= steps; ++step) {
        SCOPED_TRACE(step);
        Fixture f;
        REQUIRE_ATTRIBUTES(f);
        const auto [image, first] = f.capture("a.png");
        const QByteArray before = Files::readAll(image).value();
        // The child works on the same files but on its own copy of the memory, so the hook it sets
        // does not exist in the parent and need not be taken off.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // `_exit` runs no destructors, as with a kill. Leaving in the ordinary way would
            // unwind the save and delete the fixture's temporary folder, which the parent still
            // has to examine.
            failAtStep(step, [](const char*, const QString&) { ::_exit(9); });
            try {
                saveOver(f.library, image);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The child's codes tell the endings apart: 9 for a stop at the chosen step, 0 for a
        // finished save and 3 for an exception, which no stop may cause.
        ASSERT_NE(WEXITSTATUS(status), 3);

        // The image is the old one with its document, or the new one with the new document.
        const bool replaced = Files::readAll(image).value() != before;
        // Looked up before any clean-up, so the image must have a matching document straight after
        // the interruption.
        const auto entry = f.library.entryNow(QUrl::fromLocalFile(image));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->contents.document.annotations.size(), replaced ? 2 : 1);
        EXPECT_EQ(entry->url == first, !replaced);
        // Once all is old, the clean-up leaves exactly that document.
        for (const QUrl& package : f.library.packages())
            f.age(package, 3600);
        f.library.cleanUpNow(600);
        // Whichever package lost, the new one of an unfinished save or the old one after a
        // finished exchange, has to be recognised as an orphan and removed.
        EXPECT_EQ(f.library.packages(), QList<QUrl> { entry->url });
        // A clean exit before the last round, or a stop in it, would mean that the number of steps
        // was not the same as when they were counted.
        EXPECT_EQ(WEXITSTATUS(status) == 0, step == steps);
    }
}

TEST(DocumentLibrary, ASaveWithItsImageThatFailsAtAnyStepLeavesEverythingAsItWas)
{
    // A full disk at each step in turn. Only the removal of the package's staging folder, once it is in place, may
    // fail without failing the save.
    const int steps = stepsOfASave();
    // Stops before `steps`, unlike the test above: a round in which no step fails has nothing to
    // show here.
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        Fixture f;
        REQUIRE_ATTRIBUTES(f);
        const auto [image, first] = f.capture("a.png");
        // Taken after the first save and before the failing one; comparing them later finds any
        // staged file or folder left behind.
        const QStringList pictures = entries(f.pictures);
        const QStringList documents = entries(f.library.folder);
        const QByteArray before = Files::readAll(image).value();
        QString failedStep;
        // The hook writes to a local variable of this round, so it must be taken off before the
        // round ends.
        failAtStep(step, [&failedStep](const char* name, const QString& path) {
            failedStep = name;
            throw Files::FileError(name, path, ENOSPC);
        });
        bool failed = false;
        try {
            saveOver(f.library, image);
        } catch (const std::exception&) {
            failed = true;
        }
        Files::FaultInjection::setHook({});
        if (!failed) {
            // A save that reports success although a step failed is accepted for a removal alone.
            // Any other name here means that an error was swallowed.
            EXPECT_EQ(failedStep, "remove");
            continue;
        }
        EXPECT_EQ(Files::readAll(image).value(), before);
        // The bytes alone would not be enough: the old link has to be in place as well, or the
        // unchanged image would have lost its document.
        EXPECT_EQ(f.library.entryNow(QUrl::fromLocalFile(image))->url, first);
        EXPECT_EQ(entries(f.pictures), pictures);
        EXPECT_EQ(entries(f.library.folder), documents);
    }
}

TEST(DocumentLibrary, RemoveAllCountsWhatItRemoved)
{
    Fixture f;
    // Comes before the check for attributes because it needs none: nothing was saved yet, and an
    // empty library counts 0.
    EXPECT_EQ(Async::waitFor(f.library.removeAll()), 0);
    REQUIRE_ATTRIBUTES(f);
    f.capture("a.png");
    f.capture("b.png");
    QDir().mkdir(f.library.folder + "/.X.staging");
    // Both images still exist and link to their packages, which protects nothing here: unlike the
    // clean-up, this asks neither for age nor for orphans. The staging folder is not counted and,
    // as the listing shows, stays.
    EXPECT_EQ(Async::waitFor(f.library.removeAll()), 2);
    EXPECT_EQ(entries(f.library.folder), QStringList { ".X.staging" });
    // A library folder that does not exist gives 0 and not an error.
    EXPECT_EQ(DocumentLibrary(f.dir.path() + "/nowhere").removeAllNow(), 0);
}

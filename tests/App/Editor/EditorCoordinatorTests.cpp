// The editor coordinator with real windows (offscreen), real files and packages, and fakes for the reader, the
// clipboard, the alerts, the pins and the clock.
#include "App/Common/AlertPresenter.h"
#include "App/Editor/EditorCoordinator.h"
#include "CaptureKit/ImageEncoder.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "PinKit/Pinning.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Screen/ScreenCoordinates.h"
#include "PostCaptureKit/PreviewContent.h"
#include "ZevizuZur/CocoaError.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "support/PngBytes.h"
#include "support/Recorders.h"
#include "support/TestEnvironment.h"

#include <QCoroSignal>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineF>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/xattr.h>

using namespace std::chrono_literals;

namespace {

/// A PNG of a few dozen bytes whose header claims `width` × `height` pixels.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // The length 8 is given because the bytes contain zeros, at which a plain C string would end.
    // The data chunk stays this small whatever size the header claims.
    return PngBytes::signatureAndHeader(width, height, 2)
        + PngBytes::chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + PngBytes::chunk("IEND", {});
}

// Every pixel has the same colour, so the tests can tell which picture was written by looking at a
// single one.
QImage picture(QSize size = { 40, 30 }, QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

/// A reader that holds every request until the test opens the gate.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

/// Keeps every worker of Qt's global pool busy while it lives, so that a job started meanwhile waits in the queue. A
/// job that finishes before its awaiter looks would resume it at once, without the event loop.
class EditorWorkersHeld {
public:
    // One blocking job goes to each thread the pool may have, so any job started later finds no
    // free thread.
    EditorWorkersHeld()
        : m_count(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i) {
            // The jobs hold the semaphores through their own shared pointer, because the
            // destructor lets them go without waiting for them to finish.
            QThreadPool::globalInstance()->start([gates = m_gates]() {
                gates->started.release();
                gates->release.acquire();
            });
        }
        // Returns only once every job has reported itself running. Without this a job of the test
        // could still get a thread before the blockers do.
        m_gates->started.acquire(m_count);
    }
    ~EditorWorkersHeld() { release(); }
    void release()
    {
        // The exchange leaves 0 behind, so a second call frees nothing: with 8 workers an explicit
        // release gives 8 permits and the destructor's gives 0.
        m_gates->release.release(std::exchange(m_count, 0));
    }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore release;
    };
    int m_count;
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
};

// Records what was pinned and at which point, for the tests to read back. The rectangle is
// dropped, and each pin gets a fresh id that is not kept.
struct Pins final : Pinning {
    QList<QPair<PinContent, std::optional<QPointF>>> pinned;
    QUuid pin(const PinContent& content, std::optional<QRectF>, std::optional<QPointF> point) override
    {
        pinned.append({ content, point });
        return QUuid::createUuid();
    }
    QSet<quint32> windowNumbers() const override { return {}; }
};

struct NoAlerts final : AlertPresenter {
    QCoro::Task<> showWarning(QString, QString) override { co_return; }
};

class EditorCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(captures());
        makeCoordinator();
    }

    // Also called in the middle of a test to start over with a fresh coordinator. The old one is
    // destroyed as the new one takes its place, while the clock, the collected lines and the
    // alerts carry over, so a test that counts lines clears them first.
    void makeCoordinator()
    {
        EditorCoordinator::Environment env;
        env.alert = [this](const QString& title, const QString& detail) { alerts.append({ title, detail }); };
        env.clock = &clock;
        env.readImage = [this](QUrl url) -> QCoro::Task<ImageFile::Contents> {
            // Counted before the wait at the gate, so a test can see that a request has arrived
            // while it is still held. The real read follows, which keeps the errors of bad files
            // genuine.
            ++reading;
            if (gated)
                co_await qCoro(&gate, &Gate::opened);
            auto task = ImageFile::read(url);
            co_return co_await task;
        };
        // The tests open further libraries on this same folder, so what they look up comes from
        // the disk and not from the coordinator's own object.
        editors = std::make_unique<EditorCoordinator>(std::make_shared<DocumentLibrary>(documents()), std::move(env));
        editors->log = [this](const QString& line) { lines.append(line); };
        editors->pins = &pins;
        editors->output = &route;
        preferences.modify([this](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(captures()); });
    }

    QString path(const QString& name) const { return dir.path() + "/" + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QString captures() const { return path("Captures"); }
    QString documents() const { return path("Documents"); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray png(const QImage& image) { return ImageEncoder::encode(image, ImageFormat::png, true, 1); }
    // A file that can't be opened reads as empty, the same as an empty one.
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Counts the lines that contain the text, not how often it occurs, so a piece of a line is
    // enough to find it.
    int linesWith(const QString& text) const { return lines.filter(text).size(); }
    /// Writes an image file with a package holding `annotations` rectangles; gives the package.
    QUrl linkedImage(const QString& name, int annotations = 1)
    {
        const QImage image = picture();
        // Encoded once and used twice: the library links the package to exactly the bytes that are
        // in the file. An image whose bytes differ from the linked ones counts as changed.
        const QByteArray bytes = png(image);
        write(name, bytes);
        QList<Annotation> list;
        for (int i = 0; i < annotations; ++i)
            list.append(Annotation { QUuid::createUuid(), AnnotationShape::rectangle(QRectF(2 + i, 2, 10, 8)), AnnotationStyle {} });
        return DocumentLibrary(documents()).saveNow(AnnotationDocument(image.size(), 1, std::nullopt, list),
            DocumentPackage::Original::fromImage(image), url(name), bytes);
    }
    // The rendered image is red and the original dark cyan, so one pixel of a stored file shows
    // which of the two went into it.
    EditorOutput output(std::optional<QUrl> file, std::optional<QUrl> document, int annotations = 0) const
    {
        EditorOutput out;
        out.image = picture(QSize(40, 30), Qt::red);
        out.original = picture();
        out.fileURL = std::move(file);
        out.documentURL = std::move(document);
        QList<Annotation> list;
        for (int i = 0; i < annotations; ++i)
            list.append(Annotation { QUuid::createUuid(), AnnotationShape::rectangle(QRectF(1, 1, 5, 5)), AnnotationStyle {} });
        out.document = AnnotationDocument(QSizeF(40, 30), 1, std::nullopt, list);
        return out;
    }
    // Runs the save to its end. An empty result means that the save failed.
    std::optional<EditorSaveResult> save(EditorOutput out) { return Async::waitFor(editors->saveOutput(std::move(out))); }
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const auto& alert : alerts)
            titles.append(alert.first);
        return titles;
    }

    // Declared first because the defaults and the card documents below take their paths from it.
    // It also goes last, after everything that works in the folder.
    QTemporaryDir dir;
    Async::FakeClock clock;
    Gate gate;
    bool gated = false;
    int reading = 0;
    Pins pins;
    QList<QPair<QString, QString>> alerts;
    QStringList lines;
    Pasteboard::FakePasteboard pasteboard;
    ClipboardHistory clipboard { pasteboard, QStringLiteral("com.zelvix.vantorelle") };
    Defaults::UserDefaults defaults { dir.path() + "/defaults", QStringLiteral("test") };
    CapturePreferencesStore preferences { defaults };
    // What the route of captures needs besides the editors' saves: none of it is used here.
    NullPreviewPresenter cards;
    NoAlerts cardAlerts;
    FileManager::FakeFileManager files;
    RecordingEditors cardEditors;
    RecordingDocuments cardDocuments { dir.path() + "/CardDocuments" };
    NullTrimOpening trims;
    // Built from the fakes above, so it has to be declared after them.
    CaptureOutput route { preferences, clipboard,
        CaptureOutput::Environment { cards, cardAlerts, files, cardEditors, cardDocuments, pins, trims } };
    // Declared last and so destroyed first, while the clock, the pins and the route it was given
    // pointers to still exist.
    std::unique_ptr<EditorCoordinator> editors;
};

} // namespace

TEST(EditorWords, TablesAreCompleteAndTheFormatsReadAsWritten)
{
    const EditorStrings words = EditorCoordinator::editorStrings();
    EXPECT_EQ(words.tools.size(), 11);
    EXPECT_EQ(words.tools.value(EditorTool::highlight), "Highlighter");
    EXPECT_EQ(words.colors.size(), 8);
    EXPECT_EQ(words.lineWidths.size(), 3);
    EXPECT_EQ(words.textSizes.size(), 3);
    ASSERT_EQ(words.background.gradientNames.size(), 12);
    EXPECT_EQ(words.background.gradientNames.first(), "Gradient 1");
    // The names count from 1, so the twelfth and last is 12 and not 11.
    EXPECT_EQ(words.background.gradientNames.last(), "Gradient 12");
    EXPECT_EQ(words.canvas.size(640, 480), QString::fromUtf8("640 × 480 px"));
    EXPECT_EQ(words.background.percent(50), "50%");
    EXPECT_EQ(words.background.points(12), "12 pt");
    EXPECT_EQ(words.canvas.counter(3), "Counter 3");
}

TEST(EditorErrors, DescribedShortlyForTheLog)
{
    EXPECT_EQ(describeError(std::make_exception_ptr(CocoaError(CocoaError::fileReadCorruptFile, QUrl("file:///x.png")))),
        "not a readable image");
    EXPECT_EQ(describeError(std::make_exception_ptr(DecodingError(DecodingError::Kind::dataCorrupted, "", "bad"))),
        "damaged JSON");
    // The line gives the operation, the error's symbol and the system's text. The path handed in,
    // /a/b, is left out.
    EXPECT_EQ(describeError(std::make_exception_ptr(Files::FileError("rename", "/a/b", ENOENT))),
        "rename ENOENT (No such file or directory)");
}

TEST_F(EditorCoordinatorTest, OpeningAndClosingKeepTheLineThePolicyAndTheList)
{
    bool trimOpen = true;
    // Captured by reference: the coordinator asks this when it settles the policy, so changing the
    // flag further down counts from the next closing on.
    editors->otherWindowsOpen = [&]() { return trimOpen; };
    EditorInput input;
    input.image = picture();
    input.scale = 2;
    input.document = AnnotationDocument(QSizeF(40, 30), 2, std::nullopt, {});
    input.documentURL = url("Documents/x.vantorelle");
    EditorWindowController* first = editors->openEditor(input);
    EXPECT_EQ(editors->activationPolicy(), ActivationPolicy::regular);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.last().startsWith(
        QString::fromUtf8("Editor opened: 40×30 px at 2.0x, no file, document with 0 annotation(s), 1 open; ")))
        << lines.last().toStdString();

    input.scale = 1.5;
    // Only the document is taken out. Its URL from the first input stays, and the line then says
    // "new document".
    input.document.reset();
    input.fileURL = url("a.png");
    editors->openEditor(input);
    EXPECT_TRUE(lines.last().contains("at 1.5x, saved file, new document, 2 open; ")) << lines.last().toStdString();
    // Each opening is followed by a check that is due within this half second of the fake clock.
    // Both editors are still open, which gives two lines.
    clock.advance(500ms);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return linesWith("Editor after opening: app active ") == 2; }));

    // The window's own close reaches the coordinator; a trim window keeps the app regular.
    first->window()->close();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return editors->editors().size() == 1; }));
    EXPECT_EQ(linesWith("Editor closed, 1 open"), 1);
    EXPECT_EQ(editors->activationPolicy(), ActivationPolicy::regular);
    // Reported directly this time, without closing the window. No editor is left after it, but the
    // other window is still reported open, so the policy must not change.
    editors->editorClosed(editors->editors().first());
    EXPECT_EQ(editors->activationPolicy(), ActivationPolicy::regular);

    // With the other window gone too, closing the only editor has to turn the app back into an
    // accessory.
    trimOpen = false;
    editors->openEditor(input);
    editors->editorClosed(editors->editors().first());
    EXPECT_EQ(editors->activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(editors->hasEditorWithUnsavedChanges());
}

TEST_F(EditorCoordinatorTest, OverlappingRequestsForOneFileThroughALinkGiveOneWindow)
{
    gated = true;
    makeCoordinator();
    write("shot.png", png(picture()));
    ASSERT_TRUE(QFile::link(path("shot.png"), path("alias.png")));
    auto first = editors->openImageFile(url("shot.png"));
    auto second = editors->openImageFile(url("alias.png"));
    // Both requests are now held in the reader, so neither could have found the other's window
    // when it started. The one that finishes second has to look again after its read.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return reading == 2; }));
    // One signal wakes both readers, as each of them waits on the same gate.
    Q_EMIT gate.opened();
    Async::waitFor(std::move(first));
    Async::waitFor(std::move(second));
    EXPECT_EQ(editors->editors().size(), 1);
    EXPECT_EQ(linesWith("Editor already open on that image, brought to the front"), 1);
    EXPECT_EQ(linesWith("Editor opened: 40×30 px at 1.0x, saved file, no document, 1 open"), 1);
}

TEST_F(EditorCoordinatorTest, TheFileASaveWroteFindsItsEditor)
{
    EditorInput input;
    input.image = picture();
    EditorWindowController* editor = editors->openEditor(input);
    // The editor starts without a file. The save gives it one in the capture folder, and the
    // coordinator must know the editor by that file from then on.
    ASSERT_TRUE(Async::waitFor(editor->save()));
    ASSERT_TRUE(editor->fileURL());
    EXPECT_TRUE(editor->fileURL()->toLocalFile().startsWith(captures()));
    Async::waitFor(editors->openImageFile(*editor->fileURL()));
    EXPECT_EQ(editors->editors().size(), 1);
    EXPECT_EQ(linesWith("Editor already open on that image, brought to the front"), 1);
    EXPECT_FALSE(editors->hasEditorWithUnsavedChanges());
}

TEST_F(EditorCoordinatorTest, BadImagesGiveOneAlertAndOneLineAndNoWindow)
{
    write("empty.png", {});
    // The signature and the header chunk take 8 + 25 = 33 bytes, so 60 bytes still tell the
    // picture's size but break off before the file is complete.
    write("cut.png", png(picture()).left(60));
    // 50000 × 50000 is 2.5 billion pixels, about 10 GB at four bytes each. The file has to be
    // turned down by its claimed size, before memory is taken for it.
    write("huge.png", pngClaiming(50000, 50000));
    // The link itself exists but its target is never made, so opening it fails as for a missing
    // file.
    ASSERT_TRUE(QFile::link(path("nowhere.png"), path("dangling.png")));
    QDir().mkpath(path("x.png"));
    // The log line says why, in the system's words.
    const std::pair<const char*, const char*> cases[] = { { "empty", "damaged or not an image" },
        { "cut", "damaged or not an image" }, { "huge", "too large" }, { "dangling", "No such file or directory" },
        { "x", "Is a directory" } };
    // Alerts and lines are emptied for each case, so the checks below count what one opening
    // produced and not what came before it.
    for (const auto& [name, reason] : cases) {
        alerts.clear();
        lines.clear();
        Async::waitFor(editors->openImageFile(url(QString::fromUtf8(name) + ".png")));
        ASSERT_EQ(alerts.size(), 1) << name;
        EXPECT_EQ(alerts.first().first, QString::fromUtf8("Couldn't open “%1”").arg(name));
        // The whole list is compared, so any second line would fail the case as well.
        EXPECT_EQ(lines, QStringList { QString::fromUtf8("Editor: couldn't open an image: ") + reason }) << name;
    }
    EXPECT_TRUE(editors->editors().isEmpty());
}

TEST_F(EditorCoordinatorTest, AnUnusableDocumentOpensTheImageAlone)
{
    // A damaged document, and a file whose bytes changed since it was linked.
    const QUrl damaged = linkedImage("damaged.png");
    // Only the JSON inside the package is spoiled. The image and its link stay as they were, so
    // the package is found and then can't be read.
    write("Documents/" + damaged.fileName() + "/document.json", "{ not json");
    const QUrl changed = linkedImage("changed.png");
    Q_UNUSED(changed);
    {
        QFile file(path("changed.png"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Four bytes after the end of the PNG leave its picture readable but change the file's
        // bytes, so they no longer match those the package was linked to.
        file.write("tail");
    }
    Async::waitFor(editors->openImageFile(url("damaged.png")));
    EXPECT_EQ(linesWith("Editor: the image's document can't be read, editing the image alone: "), 1);
    Async::waitFor(editors->openImageFile(url("changed.png")));
    ASSERT_EQ(editors->editors().size(), 2);
    for (EditorWindowController* editor : editors->editors()) {
        // Without a document URL the editor has no tie to the package it could not use.
        EXPECT_FALSE(editor->documentURL());
        EXPECT_TRUE(editor->model()->document().annotations.isEmpty());
    }

    // A linked, matching image opens with its annotations still editable.
    linkedImage("good.png", 2);
    Async::waitFor(editors->openImageFile(url("good.png")));
    // Both earlier editors are still open, so the line for this one ends in "3 open".
    ASSERT_EQ(editors->editors().size(), 3);
    EXPECT_EQ(linesWith("saved file, document with 2 annotation(s), 3 open"), 1);
}

TEST_F(EditorCoordinatorTest, SavingOverAnImageReplacesItsPackage)
{
    const QUrl old = linkedImage("shot.png");
    const auto result = save(output(url("shot.png"), old, 1));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isComplete);
    ASSERT_TRUE(result->documentURL);
    // The save writes a new package under another URL and removes the old one, so anyone who kept
    // the old URL has to take the one in the result.
    EXPECT_NE(*result->documentURL, old);
    EXPECT_FALSE(QFileInfo::exists(old.toLocalFile()));
    // Looked up from the image file through a library of its own, which shows that the link on the
    // file now leads to the new package.
    const auto entry = DocumentLibrary(documents()).entryNow(url("shot.png"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url, *result->documentURL);
    EXPECT_EQ(entry->contents.original.pixel(0, 0), picture().pixel(0, 0)); // the kept original, not the output
    EXPECT_EQ(QImage(path("shot.png")).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(linesWith("Editor saved over its image (png, "), 1);
    EXPECT_EQ(linesWith("Editor replaced its document (1 annotation(s))"), 1);
}

TEST_F(EditorCoordinatorTest, SavesByFileKindAndPreferences)
{
    // An upper-case JPG is saved over as JPEG; no package is made for it with documents off.
    preferences.modify([](CapturePreferences& p) { p.saveEditableDocument = false; });
    // The old content is not an image at all, so the JPEG format can only come from the file's
    // name, whatever the case of its letters.
    write("photo.JPG", "old");
    auto result = save(output(url("photo.JPG"), std::nullopt));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fileURL, url("photo.JPG"));
    EXPECT_FALSE(result->documentURL);
    // A JPEG file begins with these two bytes.
    EXPECT_TRUE(read(path("photo.JPG")).startsWith("\xff\xd8"));
    EXPECT_EQ(linesWith("Editor saved over its image (jpeg, "), 1);

    // A capture without a file: a new file in the capture folder, with a document only when asked for.
    result = save(output(std::nullopt, std::nullopt));
    ASSERT_TRUE(result && result->isComplete);
    EXPECT_FALSE(result->documentURL);
    EXPECT_EQ(QFileInfo(result->fileURL.toLocalFile()).path(), captures());
    preferences.modify([](CapturePreferences& p) { p.saveEditableDocument = true; });
    result = save(output(std::nullopt, std::nullopt, 2));
    ASSERT_TRUE(result && result->isComplete && result->documentURL);
    // One line for each of the two saves without a file: the one with documents off and the one
    // with documents on.
    EXPECT_EQ(linesWith("Editor saved a new file (png, "), 2);
    EXPECT_EQ(linesWith("Editor created its document (2 annotation(s))"), 1);
    EXPECT_EQ(DocumentLibrary(documents()).entryNow(result->fileURL)->url, *result->documentURL);

    // A package without its original.png: the output's original is kept instead.
    const QUrl old = linkedImage("kept.png");
    // The package can't supply the original any more, so the save has to fall back on the one in
    // the output. That one is dark cyan, and the red rendered image would fail the comparison
    // below.
    ASSERT_TRUE(QFile::remove(old.toLocalFile() + "/original.png"));
    result = save(output(url("kept.png"), old));
    ASSERT_TRUE(result && result->isComplete);
    EXPECT_EQ(DocumentLibrary(documents()).entryNow(url("kept.png"))->contents.original.pixelColor(0, 0),
        picture().pixelColor(0, 0));
    // Holds for every save in this test: a missing original is made good without telling the user.
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(EditorCoordinatorTest, ADocumentThatCannotBeStoredLeavesTheImageAsItWasUntilASaveStoresBoth)
{
    const QUrl old = linkedImage("shot.png");
    const QByteArray before = read(path("shot.png"));
    // The library's folder replaced by a file: no new package can be written.
    const QString moved = path("Documents-moved");
    // Moved aside and not deleted, so that the old package can come back for the second half of
    // the test.
    ASSERT_TRUE(QDir().rename(documents(), moved));
    write("Documents", "a file");
    // The image could be written here, only the document can't. The save must fail as a whole and
    // not leave a new image beside an old document.
    EXPECT_FALSE(save(output(url("shot.png"), old)));
    EXPECT_EQ(alertTitles(), QStringList { "Couldn't save the editable document" });
    // The changes are in neither: "Don't Save" then loses nothing the image had.
    EXPECT_EQ(read(path("shot.png")), before);
    // Hidden files are listed as well, and the pattern takes anything with the image's name inside
    // its own, so a temporary file left beside the image would show up.
    EXPECT_EQ(QDir(path(".")).entryList({ "*shot.png*" }, QDir::Files | QDir::Hidden), QStringList { "shot.png" });

    ASSERT_TRUE(QFile::remove(documents()));
    ASSERT_TRUE(QDir().rename(moved, documents()));
    // The image's bytes never changed, so its link fits the old package again as soon as the
    // folder is back.
    EXPECT_EQ(DocumentLibrary(documents()).entryNow(url("shot.png"))->url, old);
    // The same save as before now goes through and replaces both, which shows that the failure
    // left nothing in its way.
    const auto result = save(output(url("shot.png"), old));
    ASSERT_TRUE(result && result->isComplete && result->documentURL);
    EXPECT_EQ(QImage(path("shot.png")).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(DocumentLibrary(documents()).entryNow(url("shot.png"))->url, *result->documentURL);
    EXPECT_FALSE(QFileInfo::exists(old.toLocalFile()));
}

TEST_F(EditorCoordinatorTest, AFileThatCannotBeWrittenGivesTheSaveAlertAndNothing)
{
    QDir().mkpath(path("gone.png")); // the image was replaced by a folder
    EXPECT_FALSE(save(output(url("gone.png"), std::nullopt)));
    write("folder-file", "x");
    preferences.modify([this](CapturePreferences& p) { p.saveFolder = url("folder-file"); }); // the capture folder is a file
    EXPECT_FALSE(save(output(std::nullopt, std::nullopt)));
    // One alert for each failed save, with the same title whether an existing image or a new file
    // was to be written.
    EXPECT_EQ(alertTitles(), (QStringList { "Couldn't save the capture", "Couldn't save the capture" }));
}

TEST_F(EditorCoordinatorTest, LinksAndCopiesKeepWhatTheyPointAt)
{
    // Saved through a symbolic link: the target changes and the link stays.
    write("target.png", png(picture()));
    ASSERT_TRUE(QFile::link(path("target.png"), path("link.png")));
    // Replacing the file at the link's own path would turn the link into an ordinary file and
    // leave the target with its old picture.
    ASSERT_TRUE(save(output(url("link.png"), std::nullopt)));
    EXPECT_TRUE(QFileInfo(path("link.png")).isSymLink());
    EXPECT_EQ(QImage(path("target.png")).pixelColor(0, 0), QColor(Qt::red));

    // A copy that kept the original's link: saving it leaves the original's package in place and linked.
    const QUrl package = linkedImage("original.png");
    write("copy.png", read(path("original.png")));
    // Linux keeps the attributes that ordinary programs may set under the "user." prefix, which
    // the library's constant does not include.
    const QByteArray name = "user." + DocumentLibrary::linkAttributeName.toUtf8();
    char value[512];
    // Gives the number of bytes read, or -1 on failure. The value has no closing zero, so this
    // size is also what has to be written to the copy.
    const ssize_t size = ::getxattr(QFile::encodeName(path("original.png")).constData(), name.constData(), value, sizeof value);
    ASSERT_GT(size, 0);
    ASSERT_EQ(::setxattr(QFile::encodeName(path("copy.png")).constData(), name.constData(), value, size_t(size), 0), 0);
    Async::waitFor(editors->openImageFile(url("copy.png")));
    ASSERT_EQ(editors->editors().size(), 1);
    // The copy has the same bytes as the original, so the copied link fits it and leads to the
    // original's package.
    EXPECT_EQ(editors->editors().first()->documentURL(), package);
    ASSERT_TRUE(save(output(url("copy.png"), package)));
    // In contrast to a save over the only linked image, the package must survive here, because the
    // original still points at it.
    EXPECT_TRUE(QFileInfo::exists(package.toLocalFile()));
    EXPECT_EQ(DocumentLibrary(documents()).entryNow(url("original.png"))->url, package);
}

TEST_F(EditorCoordinatorTest, CopyPinAndTheActionsOnceTheCoordinatorIsGone)
{
    QImage clear(8, 8, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_TRUE(Async::waitFor(editors->copyOutput(clear, 2)));
    // Read back as PNG because that format keeps transparency, and a copy flattened onto a
    // background would show an alpha above 0 below.
    const std::optional<QByteArray> png = pasteboard.readData(QStringLiteral("public.png"));
    ASSERT_TRUE(png);
    const QImage copied = QImage::fromData(*png, "PNG");
    EXPECT_TRUE(copied.hasAlphaChannel());
    EXPECT_EQ(qAlpha(copied.pixel(3, 3)), 0);

    // A pin from the window lands where the window is: off the screen's middle, a flipped y would show.
    EditorInput input;
    input.image = picture();
    input.fileURL = url("shot.png");
    EditorWindowController* editor = editors->openEditor(input);
    editor->window()->setGeometry(60, 40, 400, 300);
    const QPointF middle = QRectF(editor->window()->frameGeometry()).center();
    // Makes sure the check below can fail. With the middle at y on a screen of height h, a flipped
    // point lies at h - y, so this keeps the two more than 100 apart: at h = 1080 and y = 190 the
    // flipped one would be at 890.
    ASSERT_LT(middle.y(), Screen::ScreenCoordinates::mainDisplayHeight() / 2 - 50);
    editor->pin();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return pins.pinned.size() == 1; }));
    ASSERT_TRUE(pins.pinned.first().second);
    // The pin's point is in screen space with its y flipped, so it is turned back before it is
    // compared with the window's own coordinates.
    const QPointF placed = Screen::ScreenCoordinates::fromScreenSpace(*pins.pinned.first().second);
    EXPECT_LT(QLineF(placed, middle).length(), 1) << placed.x() << ", " << placed.y();
    // The editor has a file, but the pin shows the edited image, so the file is not passed along
    // with it.
    EXPECT_FALSE(pins.pinned.first().first.fileURL);
    EXPECT_EQ(linesWith("Editor pinned its image (0 annotation(s))"), 1);

    // Copied before the coordinator goes, since the editor pointer can't be used after that. The
    // actions have to notice by themselves that nobody is left to serve them.
    const EditorActions actions = editor->actions();
    editors.reset();
    // The earlier copy is still on the pasteboard, so the number of writes is compared and not
    // whether it is empty.
    const int writes = pasteboard.writeCount();
    EXPECT_FALSE(Async::waitFor(actions.copy(output(std::nullopt, std::nullopt))));
    EXPECT_FALSE(Async::waitFor(actions.save(output(std::nullopt, std::nullopt))));
    EXPECT_EQ(pasteboard.writeCount(), writes);
    EXPECT_TRUE(QDir(captures()).isEmpty());
}

TEST_F(EditorCoordinatorTest, TheCleanUpRunsAfterAMinuteThenDaily)
{
    editors->startDocumentCleanUp();
    clock.advance(59s);
    // Nothing should happen here, so there is no condition to wait for. The events get a short
    // while in which a clean-up run too early would log its line.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(linesWith("Documents: "), 0);
    clock.advance(1s);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return linesWith("Documents: 0 removed, their image is gone; 0 kept") == 1; }));
    // The next wait has to be in place before the clock moves. If it began after the jump, its day
    // would count from there and the second run would not come.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return clock.pendingSleepers() == 1; }));
    clock.advance(24h);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return linesWith("Documents: 0 removed") == 2; }));
}

TEST_F(EditorCoordinatorTest, TheWarmUpBuildsOneWindowThatNobodySeesAndEndsWithTheCoordinator)
{
    // Whatever the warm-up builds must never show, count as an open editor or make the app a regular one.
    struct ShowWatch final : QObject {
        int windowsShown = 0;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            // Show events also go to the child widgets inside a window, so only top-level ones are
            // counted.
            if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow())
                ++windowsShown;
            // The filter only watches: returning true would keep the event from its receiver.
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    editors->prewarm(2s);
    editors->prewarm(2s);
    EXPECT_EQ(clock.pendingSleepers(), 1) << "a second request warms up again";
    // One millisecond short of the two seconds, and the step below completes them: 1999 + 1 =
    // 2000. Together they pin the delay down exactly.
    clock.advance(1999ms);
    TestEnvironment::processEvents(20);
    EXPECT_FALSE(editors->isPrewarmed());
    clock.advance(1ms);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return editors->isPrewarmed(); }));
    // Taken off before the test opens a real editor, whose window does show.
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(watch.windowsShown, 0);
    EXPECT_EQ(linesWith("Editor warm-up done"), 1);
    EXPECT_TRUE(editors->editors().isEmpty());
    EXPECT_EQ(editors->activationPolicy(), ActivationPolicy::accessory);
    // Once warmed up, a request doesn't even start a wait, so no sleeper is added.
    editors->prewarm(2s);
    EXPECT_EQ(clock.pendingSleepers(), 0) << "warmed up twice";

    // An editor opened afterwards is whole.
    write("plain.png", png(picture()));
    Async::waitFor(editors->openImageFile(url("plain.png")));
    ASSERT_EQ(editors->editors().size(), 1);
    EXPECT_TRUE(editors->editors().first()->window()->isVisible());

    // An editor opened before the warm-up's time has loaded all of it: nothing more is built.
    lines.clear();
    // The first coordinator is warm already, so a fresh one is needed to see an opening overtake
    // its warm-up.
    makeCoordinator();
    editors->prewarm(2s);
    Async::waitFor(editors->openImageFile(url("plain.png")));
    clock.advance(2s);
    // Woken with the warm-up: the check after opening.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return linesWith("Editor after opening") == 1; }));
    // The line above proves that the clock's waiters were woken. A warm-up that still ran would
    // get its chance to log here, before its absence is checked.
    TestEnvironment::processEvents(20);
    EXPECT_EQ(linesWith("Editor warm-up done"), 0);

    makeCoordinator();
    editors->prewarm(2s);
    // Destroyed in the middle of the wait, which has to be taken off the clock with it. A sleeper
    // left behind would wake for a coordinator that no longer exists.
    editors.reset();
    EXPECT_EQ(clock.pendingSleepers(), 0);
}

TEST_F(EditorCoordinatorTest, GoingAwayEndsItsWaitsAndAnOpeningStillLookingForItsDocument)
{
    editors->startDocumentCleanUp();
    write("plain.png", png(picture()));
    // The image's document is looked for on a worker while the coordinator goes.
    EditorWorkersHeld workers;
    auto opening = editors->openImageFile(url("plain.png"));
    // This one is the clean-up's first wait. The opening adds none, as it is held up by the pool
    // and not by the clock.
    ASSERT_EQ(clock.pendingSleepers(), 1);
    editors.reset();
    EXPECT_EQ(clock.pendingSleepers(), 0);
    // The queued look can run now, and the opening resumes without its coordinator. It still has
    // to finish, or the wait below would not return.
    workers.release();
    Async::waitFor(std::move(opening));
    // The document is looked for before the image is read, so an opening that stops at that point
    // never reaches the reader.
    EXPECT_EQ(reading, 0);
    EXPECT_TRUE(alerts.isEmpty());
}

#include "EditorCoordinatorTests.moc"

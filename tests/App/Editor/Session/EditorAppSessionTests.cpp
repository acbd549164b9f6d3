// Editing as a user does it in the real app, started by the README's run command and driven from a second X client:
// Edit on a capture's card, a rectangle dragged with XTest, Ctrl+S writing the image and its editable document, a
// second start handing the file to the running app, a copy made with its attributes and a file reached through a
// symbolic link, each saved where it belongs.
#include "support/AppSession.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Input/Shortcut.h"
#include "ZevizuZur/DocumentLibrary.h"
#include "ZevizuZur/DocumentPackage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace {

using AppSession::FoundWindow;
using TestEnvironment::waitUntil;

constexpr uint32_t controlKey = 0xffe3;
constexpr uint32_t deleteKey = 0xffff;
const QColor paperColor(214, 214, 214);

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// How far apart two colours are, summed over the channels.
int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

/// The pixels of `image` that are not (nearly) `color`.
int pixelsOtherThan(const QImage& image, QRgb color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += distance(image.pixel(x, y), color) > 30;
    return count;
}

/// What a file's document link says, read as another program would: the raw attribute, its JSON.
struct RawLink {
    QString id;
    QString sha256;
};

std::optional<RawLink> rawLink(const QString& path)
{
    const QByteArray name = "user." + DocumentLibrary::linkAttributeName.toUtf8();
    char value[1024];
    const ssize_t size = ::getxattr(QFile::encodeName(path).constData(), name.constData(), value, sizeof value);
    if (size <= 0)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray(value, int(size))).object();
    if (!object.value("id").isString() || !object.value("sha256").isString())
        return std::nullopt;
    return RawLink { object.value("id").toString(), object.value("sha256").toString() };
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

/// A plain window of one colour at a known place, for a capture to take.
class Paper : public QWidget {
public:
    explicit Paper(const QRect& geometry, const QColor& color = paperColor)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        QPalette colors = palette();
        colors.setColor(QPalette::Window, color);
        setPalette(colors);
        setAutoFillBackground(true);
        setGeometry(geometry);
        show();
    }
    bool ready()
    {
        return waitUntil([&] { return windowHandle() && windowHandle()->isExposed(); });
    }
};

/// A window of one colour that the X server paints itself from its background pixel, as it paints a desktop's
/// background: its pixels leave their unused top byte at 0, as the captures of such places have it.
class ServerPaper {
public:
    ServerPaper(const QRect& frame, QRgb colour)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        id = xcb_generate_id(c);
        const uint32_t values[] = { colour & 0xFFFFFF, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(frame.x()), int16_t(frame.y()),
            uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, id);
        xcb_flush(c);
    }
    ~ServerPaper() { hide(); }
    void hide()
    {
        xcb_destroy_window(c, id);
        xcb_flush(c);
    }

    X11::Connection c;
    xcb_window_t id = 0;
};

/// A user of the app with a home of their own: terms accepted, the first quit's tip seen, an area-capture shortcut,
/// a capture folder, cards that stay until closed; the app started for them and driven from a second client.
struct EditingUser {
    explicit EditingUser(const QString& name, bool savesAutomatically = true)
        : user(name)
    {
        user.seedAccepted(captures);
        Defaults::UserDefaults defaults = user.defaults();
        defaults.set("hotkey_captureArea", captureShortcut.storedValue());
        CapturePreferencesStore store(defaults);
        store.modify([&](CapturePreferences& p) {
            p.previewCloseDelay = PreviewCloseDelay::never;
            p.saveAutomatically = savesAutomatically;
        });
    }

    ~EditingUser() { AppSession::kill(app); }

    QStringList logLines() const { return user.logLines(); }
    qsizetype logged(const QString& piece) const { return logLines().filter(piece).size(); }
    std::string log() const { return logLines().join('\n').toStdString(); }

    bool start(const QStringList& files = {})
    {
        user.start(app, {}, files);
        return app.waitForStarted() && display.waitForTray();
    }

    /// A second start with `file`, as a file manager's "Open With" does: it hands the file to the running app and
    /// ends at once.
    bool handOver(const QString& file)
    {
        QProcess second;
        user.start(second, {}, { file });
        return second.waitForFinished(180000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    /// The shortcut, then a drag over `area`; gives the capture's file once it is written whole.
    std::optional<QString> captureArea(const QRect& area)
    {
        if (!dragOver(area))
            return std::nullopt;
        QString found;
        waitUntil(
            [&] {
                const QStringList files = QDir(captures).entryList({ "*.png" }, QDir::Files);
                if (files.isEmpty())
                    return false;
                found = captures + "/" + files.first();
                return QImage(found).size() == area.size();
            },
            30000);
        return found.isEmpty() ? std::nullopt : std::optional(found);
    }

    /// The shortcut once the app takes it, then a drag over `area`.
    bool dragOver(const QRect& area)
    {
        // The app's log says when its overlay is armed. Asking the server whether the keyboard is grabbed would
        // not do: that question grabs the keyboard for a moment, and asked over and over it can take the grab the
        // overlay wants as it arms, leaving it armed without the keyboard.
        const auto overlayIsArmed = [&] {
            const QStringList lines = logLines();
            const auto last = [&](const QString& piece) {
                for (qsizetype i = lines.size() - 1; i >= 0; --i)
                    if (lines.at(i).contains(piece))
                        return i;
                return qsizetype(-1);
            };
            return last("Area overlay (area)") > last("Area overlay closed");
        };
        const bool armed = waitUntil(
            [&] {
                if (overlayIsArmed())
                    return true;
                // The shortcuts may not be in place yet when the tray icon shows; a second press would close an
                // overlay still coming up, so one press is given its time.
                keys.tap(captureShortcut);
                return waitUntil(overlayIsArmed, 10000);
            },
            90000);
        if (!armed)
            return false;
        input.drag(area.topLeft(), area.bottomRight() + QPoint(1, 1), 8);
        return true;
    }

    /// The capture's card: a window of ours of the card's size.
    std::optional<FoundWindow> card()
    {
        return display.find([](const FoundWindow& w) { return w.instance == "vantorelle" && w.frame.size() == QSize(240, 155); });
    }

    /// Hovers the card until its menu shows, then clicks its third button, Edit (Copy, Save or Show in Files, Edit,
    /// 23 points high and 5 apart, centred on the card). The card slides in from the screen's edge: a look taken
    /// while it moves proves nothing, so the pointer comes back until the card changes under it without moving.
    bool editFromTheCard()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            const std::optional<FoundWindow> found = card();
            if (!found || !screen.contains(found->frame)) {
                TestEnvironment::processEvents(50);
                continue;
            }
            input.moveTo(found->frame.topLeft() - QPoint(30, 30));
            const QImage plain = input.grab(found->frame);
            input.moveTo(found->frame.center() + QPoint(1, 0));
            input.moveTo(found->frame.center());
            const bool changed = waitUntil([&] { return input.grab(found->frame) != plain; }, 5000);
            const std::optional<FoundWindow> now = card();
            if (!changed || !now || now->frame != found->frame)
                continue;
            const QPoint edit
                = found->frame.topLeft() + QPoint(found->frame.width() / 2, (found->frame.height() - 79) / 2 + 56 + 11);
            input.moveTo(edit);
            input.press();
            input.release();
            return true;
        }
        return false;
    }

    /// The editor window on the file whose base name is `base`: its title, with "*" while it has changes.
    std::optional<FoundWindow> editor(const QString& base)
    {
        return display.find(
            [&](const FoundWindow& w) { return w.instance == "vantorelle" && (w.name == base || w.name == base + "*"); });
    }
    std::optional<FoundWindow> focusedEditor(const QString& base)
    {
        return AppSession::waitFor(30000, [&]() -> std::optional<FoundWindow> {
            const auto found = editor(base);
            return found && display.focus() == found->id ? found : std::nullopt;
        });
    }
    bool edited(const QString& base)
    {
        return waitUntil([&] {
            const auto found = editor(base);
            return found && found->name.endsWith('*');
        });
    }

    /// The rectangle tool's letter, then a drag.
    void drawRectangle(QPoint from, QPoint to)
    {
        input.tap('r');
        input.drag(from, to, 8);
    }
    void command(uint32_t key)
    {
        input.keyDown(controlKey);
        input.tap(key);
        input.keyUp(controlKey);
    }

    AppSession::User user;
    QString captures = user.home + "/Captures";
    QString documents = user.dataFolder() + "/Documents";
    Input::Shortcut captureShortcut { 0x0E /* E */, 0x40000 | 0x80000 /* Ctrl+Alt */ };
    QProcess app;
    AppSession::Desktop display;
    XTestInput::Input& input = display;
    Input::KeySynthesizer keys;
};

} // namespace

TEST(EditorAppSession, ACaptureEditedFromItsCardIsSavedWithItsDocumentAndEditableAgainAfterASecondStart)
{
    EditingUser user("captured");
    ASSERT_TRUE(user.keys.isAvailable());
    const QRect area(240, 200, 480, 320);
    Paper paper(area);
    ASSERT_TRUE(paper.ready());
    ASSERT_TRUE(user.start()) << "no app";
    const std::optional<QString> file = user.captureArea(area);
    ASSERT_TRUE(file) << user.log();
    const QImage captured = QImage(*file).convertToFormat(QImage::Format_RGB32);
    const QRgb paperPixel = captured.pixel(captured.rect().center());
    const QString base = QFileInfo(*file).completeBaseName();

    // Edit on the card opens the capture's editor; a rectangle dragged in its middle, then Ctrl+S.
    ASSERT_TRUE(user.editFromTheCard()) << user.log();
    const std::optional<FoundWindow> first = user.focusedEditor(base);
    ASSERT_TRUE(first) << "no focused editor on " << base.toStdString() << "\n" << user.log();
    const QPoint from = first->frame.center() + QPoint(-80, -30);
    const QPoint to = first->frame.center() + QPoint(70, 50);
    user.drawRectangle(from, to);
    ASSERT_TRUE(user.edited(base)) << user.log();
    user.command('s');
    // The capture was saved with its document (no annotations yet), which the save replaces.
    ASSERT_TRUE(waitUntil([&] { return user.logged("Editor replaced its document (1 annotation(s))") == 1; }, 30000))
        << user.log();
    EXPECT_EQ(user.logged("Editor saved over its image (png, "), 1);

    // The PNG holds the rectangle's pixels; its link names a package with that one rectangle and the file's SHA-256.
    const QByteArray savedBytes = readFile(*file);
    const QImage saved = QImage::fromData(savedBytes).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), captured.size());
    const std::optional<RawLink> link = rawLink(*file);
    ASSERT_TRUE(link) << "no document link on the saved file";
    EXPECT_EQ(link->sha256, sha256(savedBytes));
    const QString package = user.documents + "/" + link->id + ".vantorelle";
    const DocumentPackage::Contents contents = DocumentPackage::read(QUrl::fromLocalFile(package));
    ASSERT_EQ(contents.document.annotations.size(), 1);
    const AnnotationShape& shape = contents.document.annotations.first().shape;
    ASSERT_EQ(shape.kind(), AnnotationShape::Kind::rectangle);
    const QRectF drawn = *shape.rect();
    EXPECT_NEAR(drawn.width() / drawn.height(), 150.0 / 80.0, 0.1); // the drag's shape, at whatever zoom
    EXPECT_GT(distance(saved.pixel(QPointF(drawn.left(), drawn.center().y()).toPoint()), paperPixel), 60);
    EXPECT_GT(distance(saved.pixel(QPointF(drawn.center().x(), drawn.bottom()).toPoint()), paperPixel), 60);
    EXPECT_EQ(saved.pixel(drawn.center().toPoint()), captured.pixel(drawn.center().toPoint()));
    EXPECT_EQ(saved.pixel(3, 3), captured.pixel(3, 3));
    EXPECT_EQ(contents.original.convertToFormat(QImage::Format_RGB32), captured);

    // Ctrl+W closes the saved window without a question; a second start with the PNG hands it to the running app,
    // whose new editor shows the rectangle as an annotation again.
    user.command('w');
    ASSERT_TRUE(waitUntil([&] { return !user.editor(base); })) << user.log();
    ASSERT_TRUE(user.handOver(*file)) << "the second start did not hand over and end";
    EXPECT_EQ(user.app.state(), QProcess::Running);
    const std::optional<FoundWindow> second = user.focusedEditor(base);
    ASSERT_TRUE(second) << user.log();
    EXPECT_EQ(user.logged("saved file, document with 1 annotation(s), 1 open"), 1) << user.log();

    // Its outline is where it was drawn, moved with the window; a click on it selects it, Delete takes it off the
    // screen as a second client grabs it.
    ASSERT_EQ(second->frame.size(), first->frame.size());
    const QRect onScreen = QRect(from, to).translated(second->frame.topLeft() - first->frame.topLeft());
    const QRect around = onScreen.adjusted(-14, -14, 14, 14);
    ASSERT_TRUE(waitUntil([&] { return pixelsOtherThan(user.input.grab(around), paperPixel) > 100; }))
        << "no outline on the screen";
    const QImage unselected = user.input.grab(around);
    user.input.moveTo(QPoint(onScreen.left(), onScreen.center().y()));
    user.input.press();
    user.input.release();
    EXPECT_TRUE(waitUntil([&] { return user.input.grab(around) != unselected; })) << "the click selected nothing";
    user.input.tap(deleteKey);
    EXPECT_TRUE(waitUntil([&] { return pixelsOtherThan(user.input.grab(around), paperPixel) == 0; }))
        << pixelsOtherThan(user.input.grab(around), paperPixel) << " pixels still differ from the paper";
    EXPECT_TRUE(user.edited(base));
}

TEST(EditorAppSession, AnUnsavedCaptureEditedFromItsCardShowsItsPicture)
{
    EditingUser user("unsaved", false);
    ASSERT_TRUE(user.keys.isAvailable());
    // Larger than the editor shows it at full size: its canvas shows it zoomed out, smoothly scaled.
    const QRect area(200, 40, 1500, 1000);
    const QColor magenta(200, 30, 160);
    ASSERT_TRUE(user.start()) << "no app";
    ServerPaper paper(area, magenta.rgb());
    ASSERT_TRUE(waitUntil([&] { return user.input.grab(area.adjusted(10, 10, -10, -10)).pixel(5, 5) == magenta.rgb(); }));
    ASSERT_TRUE(user.dragOver(area)) << user.log();
    ASSERT_TRUE(waitUntil([&] { return user.card().has_value(); }, 30000)) << "no card\n" << user.log();
    paper.hide(); // what the editor's canvas shows can only come from the capture

    ASSERT_TRUE(user.editFromTheCard()) << user.log();
    const std::optional<FoundWindow> editor = user.focusedEditor("Capture");
    ASSERT_TRUE(editor) << "no editor\n" << user.log();
    EXPECT_TRUE(QDir(user.captures).entryList(QDir::Files).isEmpty());
    // The canvas in the window's middle shows the captured colour.
    const QRect middle(editor->frame.center() - QPoint(40, 30), QSize(80, 60));
    EXPECT_TRUE(waitUntil([&] {
        const QImage seen = user.input.grab(middle);
        return !seen.isNull() && middle.width() * middle.height() - pixelsOtherThan(seen, magenta.rgb()) > 4000;
    })) << "the canvas does not show the capture\n" << user.log();
    if (!qEnvironmentVariableIsEmpty("VANTORELLE_TEST_SHOTS"))
        user.input.grab(QRect(0, 0, 1920, 1080)).save(qEnvironmentVariable("VANTORELLE_TEST_SHOTS") + "/unsaved-capture-editor.png");
}

TEST(EditorAppSession, ACopyWithItsAttributesAndAFileBehindALinkAreSavedWhereTheyBelong)
{
    EditingUser user("copies");
    ASSERT_TRUE(user.keys.isAvailable());
    const QString folder = user.user.home + "/Pictures";
    QDir().mkpath(folder);
    QImage image(480, 320, QImage::Format_RGB32);
    image.fill(paperColor);
    const QByteArray bytes = [&] {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }();
    auto write = [&](const QString& name) {
        QFile file(folder + "/" + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };

    // An image saved with its document, and a copy of it made with its attributes: the copy links the same package.
    ASSERT_TRUE(write("original.png"));
    const QUrl original = QUrl::fromLocalFile(folder + "/original.png");
    const QUrl package = DocumentLibrary(user.documents)
                             .saveNow(AnnotationDocument(QSizeF(480, 320), 1, std::nullopt,
                                          { Annotation { QUuid::createUuid(),
                                              AnnotationShape::rectangle(QRectF(20, 20, 60, 40)), AnnotationStyle {} } }),
                                 DocumentPackage::Original::fromImage(image), original, bytes);
    QProcess copy;
    copy.start("cp", { "--preserve=xattr", folder + "/original.png", folder + "/copy.png" });
    ASSERT_TRUE(copy.waitForFinished() && copy.exitCode() == 0);
    ASSERT_TRUE(rawLink(folder + "/copy.png"));

    // Opened at the app's start, edited and saved: the copy gets a package of its own; the original's stays, linked.
    ASSERT_TRUE(user.start({ folder + "/copy.png" })) << "no app";
    std::optional<FoundWindow> editor = user.focusedEditor("copy");
    ASSERT_TRUE(editor) << user.log();
    EXPECT_EQ(user.logged("saved file, document with 1 annotation(s), 1 open"), 1) << user.log();
    user.drawRectangle(editor->frame.center() + QPoint(-60, -20), editor->frame.center() + QPoint(60, 40));
    ASSERT_TRUE(user.edited("copy")) << user.log();
    user.command('s');
    ASSERT_TRUE(waitUntil([&] { return user.logged("Editor replaced its document (2 annotation(s))") == 1; }, 30000))
        << user.log();
    EXPECT_TRUE(QFileInfo(package.toLocalFile() + "/document.json").isFile());
    const std::optional<DocumentLibrary::Entry> kept = DocumentLibrary(user.documents).entryNow(original);
    ASSERT_TRUE(kept) << "the original lost its document";
    EXPECT_EQ(kept->url, package);
    EXPECT_EQ(kept->contents.document.annotations.size(), 1);
    const std::optional<DocumentLibrary::Entry> copied
        = DocumentLibrary(user.documents).entryNow(QUrl::fromLocalFile(folder + "/copy.png"));
    ASSERT_TRUE(copied);
    EXPECT_NE(copied->url, package);
    EXPECT_EQ(copied->contents.document.annotations.size(), 2);

    // A PNG reached through a symbolic link, handed over by a second start and saved: the target gets the new
    // bytes, the link stays a link.
    ASSERT_TRUE(write("target.png"));
    ASSERT_TRUE(QFile::link(folder + "/target.png", folder + "/link.png"));
    ASSERT_TRUE(user.handOver(folder + "/link.png"));
    editor = user.focusedEditor("link");
    ASSERT_TRUE(editor) << user.log();
    user.drawRectangle(editor->frame.center() + QPoint(-60, -20), editor->frame.center() + QPoint(60, 40));
    ASSERT_TRUE(user.edited("link")) << user.log();
    user.command('s');
    // The image is written first, then the document and the link to it.
    ASSERT_TRUE(waitUntil([&] { return user.logged("Editor created its document (1 annotation(s))") == 1; }, 30000))
        << user.log();
    EXPECT_EQ(user.logged("Editor saved over its image (png, "), 2);
    const QFileInfo link(folder + "/link.png");
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), folder + "/target.png");
    const QByteArray target = readFile(folder + "/target.png");
    EXPECT_NE(target, bytes);
    EXPECT_GT(pixelsOtherThan(QImage::fromData(target).convertToFormat(QImage::Format_RGB32), paperColor.rgb()), 100);
    const std::optional<RawLink> targetLink = rawLink(folder + "/target.png");
    ASSERT_TRUE(targetLink);
    EXPECT_EQ(targetLink->sha256, sha256(target));
}

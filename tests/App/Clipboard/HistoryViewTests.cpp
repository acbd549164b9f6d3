// The history panel's content and preview, and the tray's clipboard submenu, over a real history.
#include "HistoryFixture.h"

#include "App/Clipboard/HistoryConfirmation.h"
#include "App/Clipboard/HistoryList.h"
#include "App/Clipboard/HistoryPreviewView.h"
#include "App/Clipboard/HistorySymbols.h"
#include "App/Menu/ClipboardMenu.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/ZelvixTheme.h"
#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileOperations.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>

#include <cmath>

using Content = HistoryView::Content;
using Status = ClipboardHistory::Status::Case;

TEST(HistoryViewContent, decisionTable)
{
    struct Case {
        bool enabled;
        Status status;
        bool results;
        bool entries;
        Content shown;
    };
    // The rows show the order of precedence. Being switched off wins over any status, then opening
    // and unavailable win over whatever entries exist. After that, results give the list; without
    // results, the entries decide between a search that found nothing and an empty history. A
    // status of off while enabled behaves like ready, so the panel doesn't claim to be off.
    const Case cases[] = {
        { false, Status::ready, true, true, Content::off },
        { false, Status::unavailable, false, false, Content::off },
        { true, Status::opening, true, true, Content::opening },
        { true, Status::unavailable, true, true, Content::unavailable },
        { true, Status::ready, true, true, Content::list },
        { true, Status::off, true, true, Content::list },
        { true, Status::ready, false, true, Content::noResults },
        { true, Status::ready, false, false, Content::nothingCopied },
        { true, Status::off, false, false, Content::nothingCopied },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryView::content(c.enabled, c.status, c.results, c.entries), c.shown)
            << c.enabled << int(c.status) << c.results << c.entries;
}

TEST(HistoryPreview, textIsCutAtAHundredThousandCharacters)
{
    // Exactly at the limit nothing is cut; one character more drops that character and adds the
    // ellipsis.
    const QString exact(100'000, u'a');
    EXPECT_EQ(HistoryPreviewView::previewText(exact), exact);
    EXPECT_EQ(HistoryPreviewView::previewText(exact + u'b'), exact + QStringLiteral("…"));
    // Characters, not code units: 100,000 flags of two code points each stay whole.
    QString flags;
    // Each flag takes four UTF-16 code units, so this string has a size() of 400,000 yet counts as
    // 100,000 characters. A cut by size() would keep only a quarter of it.
    for (int i = 0; i < 100'000; ++i)
        flags += QStringLiteral("🇮🇹");
    EXPECT_EQ(HistoryPreviewView::previewText(flags), flags);
    EXPECT_EQ(HistoryPreviewView::previewText(flags + u'x'), flags + QStringLiteral("…"));
}

TEST(HistoryPreview, detailLine)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const auto restore = qScopeGuard([&]() { QLocale::setDefault(before); });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ClipboardEntry image;
    image.kind = ClipboardKind::image;
    image.isFromVantorelle = true;
    image.pixelWidth = 1920;
    image.pixelHeight = 1080;
    image.lastCopied = ClipboardDate::fromDateTime(now.addSecs(-120));
    ClipboardItem item;
    // Two forms of the same picture. The expected "8.3 MB" is the larger of them, not their sum of
    // 10.7 MB.
    item.representations = { { QStringLiteral("public.png"), std::nullopt, std::nullopt, 2'400'000 },
        { QStringLiteral("public.tiff"), std::nullopt, std::nullopt, 8'300'000 } };
    image.items = { item };
    EXPECT_EQ(HistoryPreviewView::detailLine(image, now),
        AppInfo::displayName() + QStringLiteral(" · 2 minutes ago · 1920 × 1080 · 8.3 MB"));

    ClipboardEntry text;
    text.kind = ClipboardKind::text;
    text.lastCopied = image.lastCopied;
    text.items = { ClipboardItem { { { QStringLiteral("public.utf8-plain-text"), QByteArray("hi"), std::nullopt, 2 } },
        std::nullopt } };
    EXPECT_EQ(HistoryPreviewView::detailLine(text, now), QStringLiteral("2 minutes ago · 2 bytes"));

    // Copied from the text entry, so it still carries the 2 byte representation. The size is left
    // out because of the kind, not because it is missing.
    ClipboardEntry files = text;
    files.kind = ClipboardKind::files;
    EXPECT_EQ(HistoryPreviewView::detailLine(files, now), QStringLiteral("2 minutes ago"));
}

using HistoryViewTest = HistoryFixture;

TEST_F(HistoryViewTest, noResultsThenResetSearch)
{
    // Copied in this order, "cherry" is the newest, which is why it is the selected entry once the
    // search is reset.
    for (const char* text : { "apple", "banana", "cherry" })
        copy(QString::fromLatin1(text));
    open();
    auto* view = controller->panel()->findChild<HistoryView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownContent(), Content::list);
    EXPECT_EQ(view->resultCount()->text(), QStringLiteral("3"));
    EXPECT_TRUE(QFontInfo(view->resultCount()->font()).fixedPitch()) << "the count's digits are of one width";
    // The title's badge is filled with the accent colour (left of the camera drawn on it).
    const QImage badge = view->titleIcon()->pixmap().toImage();
    ASSERT_FALSE(badge.isNull());
    EXPECT_EQ(badge.pixelColor(badge.width() * 2 / 18, badge.height() / 2).rgb(),
        ZelvixTheme::accent().resolved(view->palette()).rgb());

    // The history still has three entries, so an empty result must show the message for a failed
    // search and not the one for an empty history. The footer is disabled with it, since there is
    // no result to act on.
    view->searchField()->setText(QStringLiteral("nothing like it"));
    settle();
    EXPECT_EQ(view->shownContent(), Content::noResults);
    EXPECT_FALSE(view->footer()->isEnabled());
    // The message's button clears the search text and puts the filter back to all in one click;
    // the list, the selection and the footer must follow without reopening the panel.
    view->message()->actionButton()->click();
    settle();
    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_EQ(controller->filter(), ClipboardFilter::all);
    EXPECT_EQ(view->shownContent(), Content::list);
    EXPECT_EQ(selectedText(), QStringLiteral("cherry"));
    EXPECT_TRUE(view->footer()->isEnabled());
}

TEST_F(HistoryViewTest, pasteOrCopyAndTheNotice)
{
    copy(QStringLiteral("x"));
    // Set before opening, because the button's text and the notice are checked right after open()
    // with no waiting.
    allowed = false;
    open();
    auto* view = controller->panel()->findChild<HistoryView*>();
    EXPECT_EQ(view->mainButton()->text(), QStringLiteral("Copy"));
    EXPECT_FALSE(view->notice()->isHidden());
    // It says what is missing; no button leads to settings that cannot provide it.
    EXPECT_TRUE(view->notice()->findChildren<QAbstractButton*>().isEmpty());
    // The permission changes while the panel is closed, so the next open() has to ask again. The
    // view pointer from the first opening is used afterwards, so closing must hide the panel and
    // not destroy its view.
    controller->close(QStringLiteral("test"));
    allowed = true;
    open();
    EXPECT_EQ(view->mainButton()->text(), QStringLiteral("Paste"));
    EXPECT_TRUE(view->notice()->isHidden());
}

TEST_F(HistoryViewTest, previewShowsTextAndItsDetail)
{
    // One character over the limit. The cut text is 100,000 characters and the ellipsis, so its
    // size equals that of the input; the check of the ending is what tells a cut text from an
    // uncut one.
    copy(QString(100'001, u'z'));
    open();
    controller->showPreview();
    auto* preview = controller->previewPanel()->findChild<HistoryPreviewView*>();
    ASSERT_NE(preview, nullptr);
    // The preview fills in after showPreview() returns, so its content is waited for before the
    // text is read.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return preview->shownContent() == QStringLiteral("text"); }));
    EXPECT_EQ(preview->textView()->toPlainText().size(), 100'001); // 100,000 and the ellipsis
    EXPECT_TRUE(preview->textView()->toPlainText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(preview->detail()->text().startsWith(AppInfo::displayName()));
}

TEST_F(HistoryViewTest, anImageIsPreviewedScaledToFitItsPaddedAreaAlsoAfterAResize)
{
    // Much wider than high, so a picture stretched to fill the area instead of keeping its ratio
    // would be easy to see, though the check below looks only at the fit.
    QImage picture(900, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Writing to the pasteboard doesn't add the entry at once. The count taken beforehand lets the
    // test wait for the new one, and the preview then has the image to show.
    const qsizetype before = history->entries().size();
    ASSERT_TRUE(history->writeToPasteboard({ PasteboardData { Pasteboard::pngType, png } }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return history->entries().size() > before; }));
    open();
    controller->showPreview();
    auto* preview = controller->previewPanel()->findChild<HistoryPreviewView*>();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return preview->shownContent() == QStringLiteral("image"); }));
    auto* stack = preview->findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    // The size of the first label in the stack that holds a picture, in points rather than device
    // pixels, so it compares with widget sizes on a scaled screen too. Without a picture the size
    // is empty, and the fit check fails instead of passing by accident.
    const auto shown = [&]() -> QSizeF {
        for (QLabel* label : stack->findChildren<QLabel*>()) {
            const QPixmap pixmap = label->pixmap();
            if (!pixmap.isNull())
                return pixmap.deviceIndependentSize();
        }
        return {};
    };
    // Padded by 8 on every side, the whole width or height of what is left.
    const auto fits = [&]() {
        // The 16 is the padding of 8 taken from both sides. Neither side may exceed the area, and
        // at least one must reach it within a point. In an area of 400 × 300, this 900 × 200
        // picture would be about 400 × 89: the width touches and the height has room. The
        // tolerances allow for rounding to whole pixels.
        const QSizeF area = QSizeF(stack->contentsRect().size()) - QSizeF(16, 16);
        const QSizeF size = shown();
        return !size.isEmpty() && size.width() <= area.width() + 0.5 && size.height() <= area.height() + 0.5
            && (std::abs(size.width() - area.width()) <= 1 || std::abs(size.height() - area.height()) <= 1);
    };
    EXPECT_TRUE(TestEnvironment::waitUntil(fits)) << shown().width() << "×" << shown().height();
    QWidget* panel = controller->previewPanel();
    // Growing the panel catches a picture that is scaled once and then kept. The new size may
    // arrive later through the event loop, hence the second wait.
    panel->resize(panel->size() + QSize(200, 150));
    EXPECT_TRUE(TestEnvironment::waitUntil(fits)) << shown().width() << "×" << shown().height();
}

namespace {

/// How far a picture laid on white is from white, summed over its pixels: how strongly a row is drawn.
qint64 ink(const QPixmap& picture)
{
    // Filled with white first, since an image starts with undefined contents and transparent parts
    // of the picture would let them through.
    QImage gray(picture.size(), QImage::Format_Grayscale8);
    gray.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&gray);
        painter.drawPixmap(0, 0, picture);
    }
    qint64 sum = 0;
    // A white pixel adds 0 and a black one 255, so text drawn fainter gives a smaller sum. Only
    // sums of pictures of the same size are comparable, as both grabs of one row are.
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x)
            sum += 255 - gray.constScanLine(y)[x];
    return sum;
}

} // namespace

TEST_F(HistoryViewTest, anEntryWhoseFilesAreGoneIsDimmedAndBeepsWhenChosen)
{
    // In a folder of its own, removed whole: a file made later beside it could take its inode number and pass for
    // it renamed.
    const QString folder = TestEnvironment::root() + QStringLiteral("/reports");
    const QString path = folder + QStringLiteral("/report.txt");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The block closes the file, so its contents are on disk before its address is put on the
        // pasteboard.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("quarterly");
    }
    ASSERT_TRUE(history->writeToPasteboard(
        { PasteboardData { Pasteboard::fileURLType, QUrl::fromLocalFile(path).toEncoded() } }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !history->entries().isEmpty(); }));
    ASSERT_EQ(history->entries().first().kind, ClipboardKind::files);
    open();
    auto* list = controller->panel()->findChild<HistoryList*>();
    ASSERT_NE(list, nullptr);
    const QRect row = list->visualRect(list->model()->index(0, 0));
    ASSERT_FALSE(row.isEmpty());
    // Grabbing paints the row anew, so this is the drawing while the file exists; it has to happen
    // before the folder is removed.
    const qint64 present = ink(list->viewport()->grab(row));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Nothing is waited for after the removal, so this very repaint has to notice that the file is
    // gone.
    const qint64 gone = ink(list->viewport()->grab(row));
    EXPECT_GT(present, 0);
    // The dimmed row must have less than 60 percent of the ink: with 1000 before, 599 passes and
    // 600 fails. The check above rules out a blank row, which would make the comparison
    // meaningless.
    EXPECT_LT(gone, present * 6 / 10) << gone << " of " << present;

    // The entry can still be chosen although it is dimmed. The failure shows in one beep and a log
    // line, and the paste must not follow, or the target app would receive whatever the pasteboard
    // held before.
    controller->choose(controller->selectedResult(), HistoryChoice::paste);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return beeps == 1; }));
    EXPECT_TRUE(TestEnvironment::waitUntil(
        [&]() { return logged(QStringLiteral("that couldn't be copied: filesMissing")); }));
    EXPECT_EQ(pastes, 0);
}

// Adds a menu that ClipboardMenu fills from the fixture's history and controller, and answers
// confirmations without a window: the replaced runAlert stores the informative text in alerts and
// returns answer. Tests read the menu as a list of strings through items() and act on single
// entries through item().
class HistoryMenuTest : public HistoryFixture {
protected:
    // The fixture's set-up comes first because the menu is built from the history and controller
    // it provides.
    void SetUp() override
    {
        HistoryFixture::SetUp();
        menu = std::make_unique<QMenu>();
        clipboardMenu = std::make_unique<ClipboardMenu>(*history, *controller);
        clipboardMenu->attach(menu.get());
        HistoryConfirmation::runAlert = [this](const HistoryConfirmation::Alert& alert) {
            alerts.append(alert.informative);
            return answer;
        };
    }
    // The alert function is shared state and captures this test object, so it is cleared before
    // the object goes away. The clipboard menu is released before the fixture's tear-down, since
    // it was given references to the history and controller.
    void TearDown() override
    {
        HistoryConfirmation::runAlert = nullptr;
        clipboardMenu.reset();
        HistoryFixture::TearDown();
    }

    // Separators become a dash in the list, so comparing whole lists also checks where the
    // sections divide.
    QStringList items() const
    {
        QStringList out;
        for (QAction* action : menu->actions())
            out.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    }
    // Returns the first action with exactly this text, or null. Tests use the null to wait for an
    // entry to appear or vanish; those that trigger the result directly need the entry to exist.
    QAction* item(const QString& text) const
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // Works on a copy and stores it whole, so settings that the change doesn't touch keep their
    // values.
    void setSettings(const std::function<void(ClipboardSettings&)>& change)
    {
        ClipboardSettings s = settings->settings();
        change(s);
        settings->storeSettings(s);
    }

    std::unique_ptr<QMenu> menu;
    std::unique_ptr<ClipboardMenu> clipboardMenu;
    QStringList alerts;
    // False stands for Cancel, so a test must set it to true before a confirmation takes effect.
    bool answer = false;
};

TEST_F(HistoryMenuTest, listsTheNewestEntriesAndTheirStates)
{
    // An empty history keeps its section with a placeholder, and the command to clear it is there
    // but disabled.
    EXPECT_EQ(items(), (QStringList { "Open Clipboard History…", "—", "Nothing copied yet", "—", "Pause",
                           "Clear History…" }));
    EXPECT_FALSE(item(QStringLiteral("Clear History…"))->isEnabled());
    for (const char* text : { "one", "two", "three" })
        copy(QString::fromLatin1(text));
    EXPECT_EQ(items(), (QStringList { "Open Clipboard History…", "—", "three", "two", "one", "—", "Pause",
                           "Clear History…" }));

    // With a count of zero the whole section goes, including one of its two separators; no
    // placeholder appears, since the history isn't empty.
    setSettings([](ClipboardSettings& s) { s.menuEntryCount = 0; });
    EXPECT_EQ(items(), (QStringList { "Open Clipboard History…", "—", "Pause", "Clear History…" }));
    setSettings([](ClipboardSettings& s) { s.menuEntryCount = 2; });
    // The first two items are the open command and a separator, so the entries begin at index 2.
    // With room for two, the oldest is the one left out.
    EXPECT_EQ(items().mid(2, 2), (QStringList { "three", "two" }));

    // Choosing an entry puts it back.
    item(QStringLiteral("two"))->trigger();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return pasteboard.readString() == QStringLiteral("two"); }));

    // Paused until resumed: "Paused" and "Resume".
    history->pause();
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return item(QStringLiteral("Resume")) != nullptr; }));
    EXPECT_TRUE(items().contains(QStringLiteral("Paused")));
    item(QStringLiteral("Resume"))->trigger();
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return item(QStringLiteral("Pause")) != nullptr; }));

    // The clear alert counts the entries; Cancel keeps them.
    HistoryConfirmation::confirmClearClipboardHistory(*history);
    // Still three, although "two" was put back on the pasteboard earlier: choosing an entry again
    // doesn't add a duplicate.
    EXPECT_EQ(alerts.last(), QStringLiteral("All 3 items are deleted. This can't be undone."));
    // Checked at once, with answer still false; the alert was shown but nothing was deleted.
    EXPECT_EQ(history->entries().size(), 3);
    answer = true;
    HistoryConfirmation::confirmClearClipboardHistory(*history);
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return history->entries().isEmpty(); }));
}

TEST_F(HistoryMenuTest, aHistoryThatCantBeWrittenSaysSoInOneLineUntilAWriteSucceeds)
{
    // Every change in the history's folder is refused, as on a full disk.
    Files::FaultInjection::setHook([](const char*, const QString& path) {
        if (path.contains(QLatin1String("/store/Clipboard")))
            throw Files::FileError(QStringLiteral("create"), path, ENOSPC);
    });
    // The hook applies to the whole process, so it is also removed when an assertion ends the test
    // early; otherwise later tests would fail to write.
    const auto noHook = qScopeGuard([] { Files::FaultInjection::setHook(nullptr); });
    QStringList said;
    history->log = [&said](const QString& text) { said.append(text); };
    const QString line = QStringLiteral("Copies can't be saved (No space left on device)");
    for (const char* text : { "one", "two", "three" })
        copy(QString::fromLatin1(text));
    // The failure reaches the menu after the copies have been made, so the line is waited for. Its
    // text carries the system's message for ENOSPC.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return item(line) != nullptr; }));
    EXPECT_EQ(items().count(line), 1) << "one line, not one per copy";
    EXPECT_EQ(items().first(), line);
    EXPECT_FALSE(item(line)->isEnabled());
    // The line sits at the very top and moves everything down by one, so the entries start at
    // index 3 instead of 2. They are listed from memory even though none could be stored.
    EXPECT_EQ(items().mid(3, 3), (QStringList { "three", "two", "one" })) << "the copies are still listed";

    // The panel is opened while writes still fail, so its notice has to reflect a failure that
    // happened before it was shown.
    open();
    auto* view = controller->panel()->findChild<HistoryView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->writeNotice()->isHidden());
    EXPECT_TRUE(view->writeNotice()->text().startsWith(
        QStringLiteral("Copies can't be saved to disk (No space left on device).")))
        << view->writeNotice()->text().toStdString();

    // Room again: the next copy writes them all, and both lines go.
    Files::FaultInjection::setHook(nullptr);
    copy(QStringLiteral("four"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return item(line) == nullptr; }));
    EXPECT_TRUE(view->writeNotice()->isHidden());
    // The four are the three refused copies and the new one: a write that succeeds must also store
    // what had been held back.
    EXPECT_TRUE(said.contains(QStringLiteral("Clipboard: written again, 4 entries stored that couldn't be before")))
        << said.join('\n').toStdString();
}

// Runs the menu tests' set-up with the history switched off. The flag must be set before the base
// set-up, which creates the history and the menu from it.
class HistoryMenuOffTest : public HistoryMenuTest {
protected:
    void SetUp() override
    {
        enabledAtStart = false;
        HistoryMenuTest::SetUp();
    }
};

TEST_F(HistoryMenuOffTest, turningOnAsksFirst)
{
    // While off, the menu has a single command, with neither entries nor a way to pause or clear.
    EXPECT_EQ(items(), QStringList { "Turn On Clipboard History…" });
    // The first call is declined: the alert appears once and the setting stays off. Only the
    // second call, with answer set to true, stores the change, and the menu switches to its usual
    // items without being attached again.
    HistoryConfirmation::confirmTurnOnClipboardHistory(*history);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Vantorelle will keep the last 100 things you copy")));
    EXPECT_FALSE(settings->settings().isEnabled);
    answer = true;
    HistoryConfirmation::confirmTurnOnClipboardHistory(*history);
    EXPECT_TRUE(settings->settings().isEnabled);
    EXPECT_EQ(items().first(), QStringLiteral("Open Clipboard History…"));
}

TEST(HistoryPreview, quickLookLoadsOnlyANewFile)
{
    const QString folder = TestEnvironment::root() + QStringLiteral("/quicklook");
    QDir().mkpath(folder);
    for (const char* name : { "a.txt", "b.txt" }) {
        QFile file(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello");
    }
    QuickLookView view;
    view.setUrl(QUrl::fromLocalFile(folder + QStringLiteral("/a.txt")));
    // Setting the same address again must not load it again: the count stays at 1 and goes to 2
    // only with the other file.
    view.setUrl(QUrl::fromLocalFile(folder + QStringLiteral("/a.txt")));
    EXPECT_EQ(view.loads(), 1);
    view.setUrl(QUrl::fromLocalFile(folder + QStringLiteral("/b.txt")));
    EXPECT_EQ(view.loads(), 2);
}

TEST(HistoryFileIconTest, theFirstFilesTypeOrItsStoredTypeOrGenericData)
{
    const QString folder = TestEnvironment::root() + QStringLiteral("/icons");
    QDir().mkpath(folder);
    QFile present(folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.write("text");
    // Closed by hand because the object lives until the end of the test, and the text could
    // otherwise still sit in its buffer when the type is looked up.
    present.close();
    // Makes an entry with one file that has a path and an optional stored type, but no
    // representations, so the icon can depend only on those two.
    auto entry = [](const QString& path, std::optional<QString> type) {
        ClipboardEntry e;
        e.kind = ClipboardKind::files;
        e.items = { ClipboardItem { {}, ClipboardFile { {}, path, std::nullopt, std::move(type) } } };
        return e;
    };
    // The file exists and is plain text, so the stored PDF type, deliberately wrong, is ignored.
    EXPECT_EQ(HistoryFileIcon::iconName(entry(present.fileName(), QStringLiteral("application/pdf"))),
        QStringLiteral("text-plain"));
    // Nothing exists at this path, so the stored type decides; its slash becomes a dash in the
    // icon's name.
    EXPECT_EQ(HistoryFileIcon::iconName(entry(folder + QStringLiteral("/moved.pdf"), QStringLiteral("application/pdf"))),
        QStringLiteral("application-pdf"));
    // With neither a file nor a stored type, the generic binary type is used. The unknown type
    // below ends the same way, so a bad stored value doesn't become the name of an icon that
    // doesn't exist.
    EXPECT_EQ(HistoryFileIcon::iconName(entry(folder + QStringLiteral("/moved.bin"), std::nullopt)),
        QStringLiteral("application-octet-stream"));
    EXPECT_EQ(HistoryFileIcon::iconName(entry(folder + QStringLiteral("/moved.bin"), QStringLiteral("no/such-type"))),
        QStringLiteral("application-octet-stream"));
    // An entry without files has no file icon at all, which differs from the generic one.
    EXPECT_EQ(HistoryFileIcon::iconName(ClipboardEntry()), std::nullopt);
}

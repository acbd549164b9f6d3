/*
 * Checks the clipboard settings in three layers: desktop entries read into names and icons, byte
 * counts worded in English and Italian, and the settings page over a running history. In the page
 * tests the store, the history and the page are linked, so a click is checked by what is stored
 * and a stored change by what the page shows. The pasteboard, the paste permission and the app
 * chooser are replaced by fakes that a test can change while it runs. Opening, recording and
 * deleting finish later than the call that starts them, so tests wait for a status, an entry count
 * or a log line before the next step.
 */
#include "App/Settings/ClipboardSettingsView.h"
#include "App/Settings/SettingsTexts.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "ClipboardKit/ClipboardKey.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Pasteboard/FakePasteboard.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/ApplicationEntry.h"
#include "SettingsFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace {

using Workspace::ApplicationEntry;

// Reads XDG_DATA_HOME at each call and creates the folder, so files can be written there at once.
// The variable must be set first: with it unset the path would become /applications at the root of
// the disk.
QString applicationsFolder()
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    QDir().mkpath(folder);
    return folder;
}

// The id becomes the file name, so org.example.A is written to org.example.A.desktop. Writing
// replaces the whole file, which lets a loop reuse one id without bytes of a longer earlier case
// staying behind. The local QFile is closed on return, so a caller that reads the path finds the
// full content.
QString writeEntry(const QString& id, const QByteArray& content)
{
    const QString path = applicationsFolder() + "/" + id + ".desktop";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    return path;
}

/// Puts back the state of a test run: no string table, the keys as they stand.
struct KeysAfter {
    // Runs on each way out of the test body, also when a failed ASSERT returns early, so an
    // installed language doesn't reach the next test.
    ~KeysAfter() { Translations::uninstall(); }
};

// QIcon has no comparison of its own, so icons are drawn at one common size and compared as
// images.
QImage pixels(const QIcon& icon)
{
    return icon.pixmap(20, 20).toImage();
}

TEST(ApplicationEntryTest, NameAndIconComeFromTheEntryAsOnePlainLine)
{
    TestEnvironment::isolate();
    struct Case {
        const char* what;
        // A byte array and not a C string, because the binary case holds a zero byte at which a C
        // string would end.
        QByteArray content;
        std::optional<QString> name; // none: not an application
        QString language = "it_IT";
    };
    // With it_IT the most exact key wins wherever it stands: Name[it_IT]=B beats the earlier
    // Name[it]=A and the later Name=C. Escaped newlines and tabs in a name become spaces, and a
    // Name in a later action group doesn't replace the main one. A missing name still gives an
    // entry, with an empty name, while a link, binary content, another leading group or an empty
    // file gives none.
    const QList<Case> cases {
        { "localized", "[Desktop Entry]\nType=Application\nName=Text Editor\nName[it]=Editor di testo\nIcon=gedit\n",
            "Editor di testo" },
        { "country before language", "[Desktop Entry]\nName[it]=A\nName[it_IT]=B\nType=Application\nName=C\n", "B" },
        { "other language", "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n",
            "Text Editor", "en_US" },
        { "markup and newlines stay text", "[Desktop Entry]\nType=Application\nName=<b>Evil</b>\\nApp\\tTwo\n",
            "<b>Evil</b> App Two" },
        { "no name", "# comment first\n[Desktop Entry]\nType=Application\nExec=x\n", "" },
        { "actions after the entry", "[Desktop Entry]\nType=Application\nName=Main\n[Desktop Action new]\nName=New\n",
            "Main" },
        { "a link", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n", std::nullopt },
        { "binary", QByteArray("[Desktop Entry]\nType=Application\nName=X") + '\0' + "\x01\xff", std::nullopt },
        { "another group first", "[Other]\nType=Application\nName=X\n", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const Case& c : cases) {
        const auto entry = ApplicationEntry::read(writeEntry("case", c.content), c.language);
        // Stops the test on a mismatch, so c.name is known to hold a value wherever it is
        // dereferenced below.
        ASSERT_EQ(entry.has_value(), c.name.has_value()) << c.what;
        if (entry) {
            EXPECT_EQ(entry->name, *c.name) << c.what;
            // The id comes from the file name case.desktop; nothing in the content states it.
            EXPECT_EQ(entry->id, QStringLiteral("case")) << c.what;
        }
    }
}

TEST(ApplicationEntryTest, HugeFilesDevicesAndHugeIconsGiveBoundedAnswers)
{
    TestEnvironment::isolate();
    // The name alone is 3 * 1024 * 1024 = 3145728 bytes. The file must still count as an
    // application, with its name cut to 256 characters or fewer.
    QByteArray huge = "[Desktop Entry]\nType=Application\nName=" + QByteArray(3 * 1024 * 1024, 'n') + "\n";
    const auto big = ApplicationEntry::read(writeEntry("big", huge), {});
    ASSERT_TRUE(big);
    EXPECT_LE(big->name.size(), 256);
    // This device has no end, so a reader that waits for the end of the file would hang here
    // instead of failing.
    EXPECT_FALSE(ApplicationEntry::read("/dev/zero", {}));
    EXPECT_FALSE(ApplicationEntry::read(applicationsFolder(), {}));

    // The yardstick for the fallback cases below. It must not be null, since two null images
    // compare equal and those checks would then prove nothing.
    const QImage generic = pixels(ApplicationEntry::genericIcon());
    ASSERT_FALSE(generic.isNull());
    // A valid PNG that is 3000 pixels wide, so falling back to the generic icon is due to its size
    // and not to a broken file.
    QImage wide(3000, 20, QImage::Format_RGB32);
    wide.fill(Qt::red);
    const QString widePath = TestEnvironment::root() + "/wide.png";
    ASSERT_TRUE(wide.save(widePath));
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::blue);
    const QString smallPath = TestEnvironment::root() + "/small.png";
    ASSERT_TRUE(small.save(smallPath));
    // Four icon values that can't be used: an endless device, an oversized image, an unknown theme
    // name and an empty value. In each case the entry itself stays valid and just its icon falls
    // back.
    for (const QString& icon : { QString("/dev/zero"), widePath, QString("no-such-theme-icon-anywhere"), QString() }) {
        const auto entry = ApplicationEntry::read(
            writeEntry("icon", "[Desktop Entry]\nType=Application\nName=I\nIcon=" + icon.toUtf8() + "\n"), {});
        ASSERT_TRUE(entry);
        EXPECT_EQ(pixels(ApplicationEntry::iconOf(entry)), generic) << icon.toStdString();
    }
    EXPECT_EQ(pixels(ApplicationEntry::iconOf(std::nullopt)), generic);
    // The counterpart to the fallbacks: a small image given by its full path is really used.
    // Without this check an iconOf that returned the generic icon each time would pass.
    const auto blue = ApplicationEntry::read(
        writeEntry("blue", "[Desktop Entry]\nType=Application\nName=B\nIcon=" + smallPath.toUtf8() + "\n"), {});
    // The point (10, 10) lies inside the image whether the 16 by 16 source is kept at its size or
    // enlarged to 20 by 20.
    EXPECT_EQ(pixels(ApplicationEntry::iconOf(blue)).pixelColor(10, 10), QColor(Qt::blue));
}

TEST(ApplicationEntryTest, FindsAnInstalledIdAndNothingOutsideTheApplicationsFolders)
{
    TestEnvironment::isolate();
    writeEntry("org.example.Probe", "[Desktop Entry]\nType=Application\nName=Probe\n");
    // The entry is well formed, so when the id with ../ parts finds nothing, its content can't be
    // the reason.
    QFile outside(TestEnvironment::root() + "/escape.desktop");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("[Desktop Entry]\nType=Application\nName=Escape\n");
    outside.close();
    // The page looks names up by id. An id that isn't installed gives no name, and the excluded
    // list then shows the id instead.
    EXPECT_EQ(ClipboardSettingsView::appName("org.example.Probe"), std::optional<QString>("Probe"));
    EXPECT_FALSE(ClipboardSettingsView::appName("org.example.Gone"));
    EXPECT_FALSE(ApplicationEntry::find("../../../escape", {}));
    EXPECT_FALSE(ApplicationEntry::find("", {}));
}

TEST(SettingsTextsTest, ByteCountsInBothLanguages)
{
    struct Case {
        qint64 bytes;
        const char* english;
        const char* italian;
    };
    // Units are powers of 1000. KB are rounded to whole numbers, so 980400 gives 980 KB, and
    // 999999 rounds up into the next unit as 1 MB. MB and GB keep the decimals they need, as in
    // 2.4 MB and 1.25 GB. Italian leaves "byte" unchanged in the plural and uses a decimal comma.
    const QList<Case> cases {
        { 0, "Zero KB", "Zero KB" },
        { 1, "1 byte", "1 byte" },
        { 999, "999 bytes", "999 byte" },
        { 980'400, "980 KB", "980 KB" },
        { 999'999, "1 MB", "1 MB" },
        { 2'400'000, "2.4 MB", "2,4 MB" },
        { 100'000'000, "100 MB", "100 MB" },
        { 250'000'000, "250 MB", "250 MB" },
        { 1'000'000'000, "1 GB", "1 GB" },
        { 1'250'000'000, "1.25 GB", "1,25 GB" },
        { 5'000'000'000, "5 GB", "5 GB" },
    };
    KeysAfter keys;
    // The installed table supplies the words and the locale argument the number format, so both
    // are switched together for each language.
    Translations::install(AppLanguage::english);
    for (const Case& c : cases)
        EXPECT_EQ(SettingsTexts::byteCount(c.bytes, QLocale("en_US")), QString(c.english)) << c.bytes;
    Translations::install(AppLanguage::italian);
    for (const Case& c : cases)
        EXPECT_EQ(SettingsTexts::byteCount(c.bytes, QLocale("it_IT")), QString::fromUtf8(c.italian)) << c.bytes;
}

/// The real history over an in-memory pasteboard and settings store, with a key of its own; the page over it.
class ClipboardPageTest : public ::testing::Test {
protected:
    // The store comes first because the history is built on it. The log is hooked up before
    // start(), so lines written while starting are caught too.
    void SetUp() override
    {
        TestEnvironment::isolate();
        settings = std::make_unique<ClipboardSettingsStore>(ClipboardSettings {});
        history = std::make_unique<ClipboardHistory>(*settings,
            ClipboardStore { TestEnvironment::root() + "/Clipboard" },
            std::make_shared<EphemeralClipboardKey>(Crypto::SymmetricKey::random()), pasteboard, [] { return true; },
            [] { return std::optional<QString>(); }, QStringLiteral("com.zelvix.vantorelle"));
        history->log = [this](const QString& line) { lines.append(line); };
        history->start();
    }
    // The page goes first because it works on the history. The history is then destroyed here and
    // not with the members: lines is declared after it and would be gone earlier, while the log
    // callback still writes to it.
    void TearDown() override
    {
        m_page.reset();
        history.reset();
    }

    // Built on first use and then kept, so a test can prepare settings, files or the permission
    // before the page reads them. The services read trusted and chosen at each call, so later
    // changes to these members count without a new page.
    ClipboardSettingsView& page()
    {
        if (!m_page)
            m_page = std::make_unique<ClipboardSettingsView>(*history,
                ClipboardSettingsView::Services { [this] { return trusted; },
                    [this](Permission p) { opened.append(p); },
                    [this](QWidget*, const QString&) { return chosen; } });
        return *m_page;
    }

    /// Turns the history on and lets another program copy `count` texts.
    void keep(int count)
    {
        // Copies are made only once the history is ready and polling, since one made while it is
        // still opening might not be recorded.
        settings->modify([](ClipboardSettings& s) { s.isEnabled = true; });
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] { return history->status().kind() == ClipboardHistory::Status::Case::ready && history->isPolling(); }));
        for (int i = 0; i < count; ++i) {
            // Waiting until the count has grown by one keeps the next copy from replacing this one
            // on the pasteboard before it is recorded. The numbered texts differ, so the count
            // doesn't depend on how repeated text is treated.
            const qsizetype before = history->entries().size();
            Pasteboard::FakeCopy copy;
            copy.items = { { { Pasteboard::plainTextType, QByteArray("copy ") + QByteArray::number(i) } } };
            pasteboard.copy(copy);
            history->poll();
            ASSERT_TRUE(TestEnvironment::waitUntil([&] { return history->entries().size() == before + 1; }));
        }
    }

    // Declared before the history that uses it, so it is destroyed after it.
    Pasteboard::FakePasteboard pasteboard;
    std::unique_ptr<ClipboardSettingsStore> settings;
    std::unique_ptr<ClipboardHistory> history;
    // What the history logged, in order. Tests also wait on it, because the line about turning off
    // marks the end of the deletion.
    QStringList lines;
    // The answer the page gets when it asks whether pasting is permitted.
    bool trusted = true;
    // The permissions the page asked to have opened, in order.
    QList<Permission> opened;
    // The paths the app chooser hands back, as if the user had picked them.
    QStringList chosen;

private:
    std::unique_ptr<ClipboardSettingsView> m_page;
};

TEST_F(ClipboardPageTest, CountsAreClampedAndTheSteppersMoveByTheirSteps)
{
    struct Case {
        std::function<void(ClipboardSettingsView&, qint64)> write;
        std::function<qint64(const ClipboardSettings&)> read;
        qint64 typed;
        qint64 stored;
    };
    const auto entries = [](ClipboardSettingsView& p, qint64 v) { p.setMaximumEntries(v); };
    const auto menu = [](ClipboardSettingsView& p, qint64 v) { p.setMenuEntryCount(v); };
    const auto maximum = [](const ClipboardSettings& s) { return s.maximumEntries; };
    const auto menuCount = [](const ClipboardSettings& s) { return s.menuEntryCount; };
    // Maximum entries are held within 1 to 10000 and the menu count within 0 to 20. So 0 becomes
    // 1, 50000 becomes 10000, -3 becomes 0 and 21 becomes 20, while 2500 and 7 pass unchanged.
    const QList<Case> cases { { entries, maximum, 0, 1 }, { entries, maximum, 50000, 10000 },
        { entries, maximum, 2500, 2500 }, { menu, menuCount, -3, 0 }, { menu, menuCount, 21, 20 },
        { menu, menuCount, 7, 7 } };
    for (const Case& c : cases) {
        c.write(page(), c.typed);
        EXPECT_EQ(c.read(settings->settings()), c.stored) << c.typed;
    }

    // Typed into the field: stored clamped, then shown as stored.
    settings->modify([](ClipboardSettings& s) { s.isEnabled = true; });
    QSpinBox* field = page().maximumEntriesField();
    field->setValue(50000);
    EXPECT_EQ(settings->settings().maximumEntries, 10000);
    EXPECT_EQ(field->value(), 10000);
    // Each tuple holds the start, the value after a step up and the value after a step down. A
    // step is 10 and is cut at the limits: from 1 down would be -9 and stays 1, from 10000 up
    // would be 10010 and stays 10000.
    for (const auto& [from, up, down] : { std::tuple { 100, 110, 90 }, std::tuple { 1, 11, 1 },
             std::tuple { 10000, 10000, 9990 } }) {
        field->setValue(from);
        field->stepUp();
        EXPECT_EQ(settings->settings().maximumEntries, up) << from;
        // The step up has moved the value, so the step down needs its start set again.
        field->setValue(from);
        field->stepDown();
        EXPECT_EQ(settings->settings().maximumEntries, down) << from;
    }
    EXPECT_EQ(field->locale().groupSeparator(), SettingsTexts::interfaceLocale().groupSeparator());
    EXPECT_TRUE(field->isGroupSeparatorShown());

    // The menu count is changed in the store and not through the page, so the buttons must follow
    // the store. Each one is disabled at its own end of the range, 0 or 20.
    settings->modify([](ClipboardSettings& s) { s.menuEntryCount = 1; });
    page().menuCountDown()->click();
    EXPECT_EQ(page().menuEntryCount()->text(), QStringLiteral("0"));
    EXPECT_FALSE(page().menuCountDown()->isEnabled());
    settings->modify([](ClipboardSettings& s) { s.menuEntryCount = 20; });
    EXPECT_FALSE(page().menuCountUp()->isEnabled());
}

TEST_F(ClipboardPageTest, TurningOffAsksOnlyWhenThereAreEntries)
{
    // On and off with nothing kept: at once.
    page().enabledToggle()->click();
    EXPECT_TRUE(settings->settings().isEnabled);
    // The toggle is disabled while the history opens, and click() on a disabled button does
    // nothing, so the second click has to wait for ready.
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return history->status().kind() == ClipboardHistory::Status::Case::ready; }));
    page().enabledToggle()->click();
    EXPECT_FALSE(settings->settings().isEnabled);
    EXPECT_FALSE(page().isConfirmingTurnOff());

    keep(3);
    EXPECT_EQ(page().itemsKept()->text(), QStringLiteral("3"));
    page().show();
    page().enabledToggle()->click();
    // The click has returned with the question still open, so the question doesn't block and the
    // test can press its buttons.
    ASSERT_TRUE(page().isConfirmingTurnOff());
    // Nothing is stored until the user confirms, so the toggle keeps showing the history as on.
    EXPECT_TRUE(page().enabledToggle()->isChecked());
    EXPECT_EQ(page().turnOffQuestion()->informativeText(),
        QStringLiteral("The 3 items kept are deleted. This can't be undone."));
    EXPECT_EQ(page().turnOffQuestion()->windowModality(), Qt::WindowModal);
    page().turnOffQuestion()->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(page().isConfirmingTurnOff());
    EXPECT_TRUE(settings->settings().isEnabled);
    EXPECT_EQ(history->entries().size(), 3);

    page().enabledToggle()->click();
    ASSERT_TRUE(page().isConfirmingTurnOff());
    // Finding the button by its text also checks the label: with other wording nothing would be
    // clicked and the setting would stay on.
    for (QAbstractButton* button : page().turnOffQuestion()->buttons())
        if (button->text() == QStringLiteral("Turn Off and Delete"))
            button->click();
    EXPECT_FALSE(settings->settings().isEnabled);
    // The setting is already off here, but the entries are deleted afterwards, so the test waits
    // for the line that reports it.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !lines.filter("turned off").isEmpty(); }));
    EXPECT_EQ(lines.filter("turned off"), QStringList("Clipboard: turned off, 3 entries deleted"));
    EXPECT_EQ(page().itemsKept()->text(), QStringLiteral("0"));
}

TEST_F(ClipboardPageTest, WhileOpeningTheToggleRestsAndAnUnopenableHistoryTurnsOffAtOnce)
{
    // Creates the page before the test connects to statusChanged. Qt calls slots in the order of
    // connection, so a slot of the page has updated the toggle by the time the test reads it.
    page();
    // Entries not loaded yet: turning off now would delete them unasked.
    QList<bool> enabledWhileOpening;
    QObject::connect(history.get(), &ClipboardHistory::statusChanged, [&] {
        if (history->status().kind() == ClipboardHistory::Status::Case::opening)
            enabledWhileOpening.append(page().enabledToggle()->isEnabled());
    });
    settings->modify([](ClipboardSettings& s) { s.isEnabled = true; });
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !enabledWhileOpening.isEmpty(); }));
    // The list holds one value, so the history went through opening once, with the toggle disabled
    // at that moment.
    EXPECT_EQ(enabledWhileOpening, QList<bool>({ false }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return page().enabledToggle()->isEnabled(); }));
    page().enabledToggle()->click();
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return history->status().kind() == ClipboardHistory::Status::Case::off; }));

    // A file in the archive folder's place: the history can't be opened.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !lines.filter("turned off").isEmpty(); }));
    // Removal is tried until it succeeds, and only after the log line, so it doesn't run against
    // the history's own deletion. The folder must be gone before a file can take its name.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QDir(TestEnvironment::root() + "/Clipboard").removeRecursively(); }));
    QFile blocker(TestEnvironment::root() + "/Clipboard");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    settings->modify([](ClipboardSettings& s) { s.isEnabled = true; });
    ASSERT_TRUE(TestEnvironment::waitUntil(
        [&] { return history->status().kind() == ClipboardHistory::Status::Case::unavailable; }));
    EXPECT_FALSE(page().errorText()->isHidden());
    EXPECT_TRUE(page().errorText()->text().startsWith("Couldn't open the clipboard history: "));
    // The toggle shows the stored wish and not the outcome, so it stays on and can be used to turn
    // the history off.
    EXPECT_TRUE(page().enabledToggle()->isChecked());
    page().enabledToggle()->click();
    // No entries could be loaded, so there is nothing to ask about and the click takes effect at
    // once.
    EXPECT_FALSE(page().isConfirmingTurnOff());
    EXPECT_FALSE(settings->settings().isEnabled);
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return page().errorText()->isHidden(); }));
}

TEST_F(ClipboardPageTest, SectionsFollowTheToggleAndTheSpaceItsLimit)
{
    // With the history off its own sections are disabled, but excluded apps can still be added, so
    // they can be in place before anything is recorded.
    EXPECT_FALSE(page().whatIsKept()->isEnabled());
    EXPECT_FALSE(page().menuAndWindow()->isEnabled());
    EXPECT_TRUE(page().addAppButton()->isEnabled());
    EXPECT_FALSE(page().clearButton()->isEnabled());
    // The picker shows the stored quota even while the limit is off, and it can be changed only
    // after the limit is turned on.
    EXPECT_FALSE(page().quotaPicker()->isEnabled());
    EXPECT_EQ(page().quotaPicker()->currentText(), QStringLiteral("1 GB"));
    QStringList quotas;
    for (int i = 0; i < page().quotaPicker()->count(); ++i)
        quotas.append(page().quotaPicker()->itemText(i));
    // The order matters as well as the texts, because a choice is passed on by its index.
    EXPECT_EQ(quotas, QStringList({ "100 MB", "250 MB", "500 MB", "1 GB", "2 GB", "5 GB" }));

    keep(1);
    EXPECT_TRUE(page().whatIsKept()->isEnabled());
    EXPECT_TRUE(page().clearButton()->isEnabled());
    page().limitsSpaceToggle()->click();
    EXPECT_TRUE(page().quotaPicker()->isEnabled());
    // Emits the signal of a user's choice without opening the list. Index 0 is 100 MB, and index 3
    // of the retention picker is one day.
    page().quotaPicker()->activated(0);
    page().retentionPicker()->activated(3);
    ClipboardSettings expected = settings->settings();
    EXPECT_EQ(expected.quota, ClipboardQuota::megabytes100);
    EXPECT_EQ(expected.retention, ClipboardRetention::oneDay);
    EXPECT_TRUE(expected.limitsSpace);
    EXPECT_EQ(page().spaceInUse()->text(), SettingsTexts::byteCount(history->diskUsage()));

    // Clear asks, then empties the history and keeps it on.
    page().show();
    page().clearButton()->click();
    ASSERT_TRUE(page().isConfirmingClear());
    EXPECT_EQ(page().clearQuestion()->informativeText(), QStringLiteral("All 1 items are deleted. This can't be undone."));
    for (QAbstractButton* button : page().clearQuestion()->buttons())
        if (button->text() == QStringLiteral("Clear"))
            button->click();
    // Clearing finishes later than the click. Unlike turning off, it leaves isEnabled set, and the
    // button is disabled again because nothing is left to clear.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return history->entries().isEmpty(); }));
    EXPECT_TRUE(settings->settings().isEnabled);
    EXPECT_FALSE(page().clearButton()->isEnabled());
}

TEST_F(ClipboardPageTest, PausedTitleInBothLanguagesAndResume)
{
    KeysAfter keys;
    EXPECT_TRUE(page().pausedRow()->isHidden());
    // The distant future stands for a pause without an end, so the title names no time.
    settings->modify([](ClipboardSettings& s) { s.pausedUntil = ClipboardDate::distantFuture(); });
    EXPECT_FALSE(page().pausedRow()->isHidden());
    EXPECT_EQ(page().pausedTitle(), QStringLiteral("Paused"));
    const QDateTime end = QDateTime::currentDateTime().addSecs(3600);
    settings->modify([&](ClipboardSettings& s) { s.pausedUntil = ClipboardDate::fromDateTime(end); });
    // The short format shows hours and minutes, so the title must keep the end time exact to the
    // minute after its conversion to ClipboardDate and back.
    EXPECT_EQ(page().pausedTitle(), "Paused until " + QLocale("en").toString(end.time(), QLocale::ShortFormat));
    Translations::install(AppLanguage::italian);
    // The same page object answers in Italian, so the title is put together from the current
    // language at each call and not kept from construction.
    EXPECT_EQ(page().pausedTitle(), "In pausa fino alle " + QLocale("it").toString(end.time(), QLocale::ShortFormat));
    EXPECT_EQ(SettingsTexts::title(ClipboardRetention::sevenDays), QStringLiteral("7 giorni"));
    Translations::install(AppLanguage::english);
    page().resumeButton()->click();
    // Resuming removes the end time altogether instead of storing one that has passed.
    EXPECT_FALSE(settings->settings().pausedUntil);
    EXPECT_TRUE(page().pausedRow()->isHidden());
}

TEST_F(ClipboardPageTest, ExcludedAppsAreAddedOnceInOrderAndRemovedEverywhere)
{
    settings->modify([](ClipboardSettings& s) { s.excludedApps = { "org.example.Gone" }; });
    const QString folder = applicationsFolder();
    const QString a = writeEntry("org.example.A", "[Desktop Entry]\nType=Application\nName=Alpha\n");
    const QString b = writeEntry("org.example.B", "[Desktop Entry]\nType=Application\nName=Beta\n");
    const QString link = writeEntry("org.example.Link", "[Desktop Entry]\nType=Link\nName=L\n");
    // Beta and Alpha are added in the order chosen. The link isn't an application, the second Beta
    // is a duplicate and the last path doesn't exist, so these three are skipped and the list
    // becomes Gone, B, A.
    chosen = { b, link, a, b, folder + "/missing.desktop" };
    page().addAppButton()->click();
    EXPECT_EQ(settings->settings().excludedApps, QStringList({ "org.example.Gone", "org.example.B", "org.example.A" }));
    chosen = { a };
    page().chooseExcludedApps();
    EXPECT_EQ(settings->settings().excludedApps.size(), 3);

    // An id no longer installed shows on both lines; its Remove works.
    QStringList names;
    // The labels of a row are the icon, the name and the id, in that order. Org.example.Gone has
    // no entry to take a name from, so its id stands in both places.
    for (QWidget* row : page().excludedList()->findChildren<QWidget*>("excludedApp")) {
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        names.append(labels.at(1)->text() + "/" + labels.at(2)->text());
        // The icon only decorates the name beside it: assistive technology reads the name and the Remove button.
        QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(labels.at(0));
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->state().invisible);
        EXPECT_TRUE(icon->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(icon->role(), QAccessible::NoRole);
        // The name of the app is part of the button's accessible name, so the Remove buttons of
        // different rows can be told apart when read aloud.
        EXPECT_EQ(row->findChild<QToolButton*>()->accessibleName(), "Remove " + labels.at(1)->text());
    }
    EXPECT_EQ(names, QStringList({ "org.example.Gone/org.example.Gone", "Beta/org.example.B", "Alpha/org.example.A" }));
    // The store itself accepts a duplicate, here Gone, B, A, Gone. One removal must drop both
    // copies and keep the order of the rest.
    settings->modify([](ClipboardSettings& s) { s.excludedApps.append("org.example.Gone"); });
    page().removeExcludedApp("org.example.Gone");
    EXPECT_EQ(settings->settings().excludedApps, QStringList({ "org.example.B", "org.example.A" }));
    for (const QString& id : settings->settings().excludedApps)
        page().removeExcludedApp(id);
    // Widgets waiting for deferred deletion are still found as children, so pending events are
    // handled before the labels are counted.
    TestEnvironment::processEvents(0);
    const QList<QLabel*> left = page().excludedList()->findChildren<QLabel*>();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->text(), QStringLiteral("No excluded apps"));
}

TEST_F(ClipboardPageTest, PasteOnItsOwnIsReadAgainWhenTheAppTurnsActive)
{
    // Set before the page is first built, so the page starts without the permission.
    trusted = false;
    settings->modify([](ClipboardSettings& s) { s.isEnabled = true; });
    EXPECT_FALSE(page().canPaste());
    page().pasteRow()->findChild<QPushButton*>()->click();
    EXPECT_EQ(opened, QList<Permission>({ Permission::accessibility }));
    trusted = true;
    // Changing trusted tells the page nothing by itself. This signal, which Qt sends when the user
    // returns to the app, makes it ask again.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(page().canPaste());
    EXPECT_TRUE(page().blockedRow()->isHidden());
}

TEST_F(ClipboardPageTest, DamagedStoredSettingsReadAsTheDefaults)
{
    Defaults::UserDefaults defaults(TestEnvironment::root() + "/config", "com.zelvix.vantorelle");
    // The text has no closing brace and both values have the wrong type. Reading it must give the
    // complete defaults and not a mix of stored and default values.
    defaults.set(ClipboardSettingsStore::defaultsKey, QByteArray("{\"maximumEntries\": \"many\", \"isEnabled\": 3"));
    EXPECT_EQ(ClipboardSettingsStore(defaults).settings(), ClipboardSettings {});
    // Each setting is read back by a new store, as after a restart.
    {
        // The store is gone at the end of this block, so the values read below come from the saved
        // defaults and not from an object still in memory.
        ClipboardSettingsStore store(defaults);
        store.modify([](ClipboardSettings& s) {
            s.maximumEntries = 2;
            s.excludedApps = { "org.example.A" };
            // Zero is a valid menu count, so it must come back as 0 and not be taken for a missing
            // value.
            s.menuEntryCount = 0;
        });
    }
    const ClipboardSettings reread = ClipboardSettingsStore(defaults).settings();
    EXPECT_EQ(reread.maximumEntries, 2);
    EXPECT_EQ(reread.excludedApps, QStringList({ "org.example.A" }));
    EXPECT_EQ(reread.menuEntryCount, 0);
}

} // namespace

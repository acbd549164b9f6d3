/*
 * Checks the settings window from its wording up to its behaviour: section names and titles, the
 * stored selection, a damaged state file, the permissions page, symbols, and the shortcuts page
 * with its reset and refusal messages. The plain TESTs need only the translations, while the
 * TEST_F ones build real views on the fixture's faked services. Those tests usually prepare a
 * store or a fake first and build the view afterwards, then act on it and compare both what is
 * shown and what is stored. The interface language is global state, so tests that switch it hold
 * an EnglishAfter for their whole length.
 */
#include "App/Common/PermissionTexts.h"
#include "App/Settings/PermissionsList.h"
#include "App/Settings/SettingsSection.h"
#include "App/Settings/SettingsTexts.h"
#include "App/Settings/ScreenshotKeysRows.h"
#include "App/Settings/SettingsView.h"
#include "App/Settings/ShortcutsSettingsView.h"
#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"
#include "HotkeysKit/HotkeyRecorder.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "Platform/Input/ShortcutRecorderField.h"
#include "SettingsFixture.h"
#include "translations/Translations.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// The command mask is the Super key here: this shortcut reads "Super+Shift+4" in the refusal
// message and is pressed with Qt's MetaModifier in the last test.
const Input::Shortcut windowSuperShift4 { Input::KeyCode::digit4, Mask::command | Mask::shift };
const Input::Shortcut ctrlShift4 { Input::KeyCode::digit4, Mask::control | Mask::shift };

TEST(SettingsSection, SixSectionsByRawValueWithTitlesInBothLanguages)
{
    EnglishAfter english;
    struct Row {
        const char* raw;
        const char* english;
        const char* italian;
    };
    const Row rows[] = { { "general", "General", "Generali" }, { "capture", "Capture", "Cattura" },
        { "recording", "Recording", "Registrazione" }, { "clipboard", "Clipboard", "Appunti" },
        { "shortcuts", "Shortcuts", "Scorciatoie" }, { "permissions", "Permissions", "Permessi" } };
    // Stops the test on a wrong count, because the loop below indexes both lists up to 5.
    ASSERT_EQ(SettingsSection::allCases().size(), 6);
    for (int i = 0; i < 6; ++i) {
        const SettingsSection section = SettingsSection::allCases().at(i);
        EXPECT_EQ(section.rawValue(), QString::fromLatin1(rows[i].raw));
        EXPECT_EQ(SettingsSection::fromRawValue(rows[i].raw), section);
        // The same section object is asked under both languages, so title() has to look the text
        // up on each call; a title cached in English would fail the Italian check.
        Translations::install(AppLanguage::english);
        EXPECT_EQ(section.title(), QString::fromUtf8(rows[i].english));
        EXPECT_FALSE(section.subtitle().isEmpty());
        Translations::install(AppLanguage::italian);
        EXPECT_EQ(section.title(), QString::fromUtf8(rows[i].italian));
    }
    // Raw values match exactly: an empty string, a capital letter, an unknown name and a leading
    // space each give no section rather than a near match.
    for (const char* bad : { "", "General", "updates", " general" })
        EXPECT_FALSE(SettingsSection::fromRawValue(bad)) << bad;
    // The macOS wording reads truthfully in English.
    Translations::install(AppLanguage::english);
    EXPECT_EQ(SettingsSection(SettingsSection::permissions).subtitle(),
        QStringLiteral("Manage the desktop permissions used by Vantorelle."));
}

TEST(SettingsTexts, EveryDisplayTitleInBothLanguages)
{
    EnglishAfter english;
    struct Row {
        // A function rather than a string, so the text is fetched after each language is installed
        // and not once while the table is being built.
        std::function<QString()> text;
        const char* english;
        const char* italian;
    };
    const QList<Row> rows {
        { [] { return SettingsTexts::title(PreviewCloseDelay::never); }, "Never", "Mai" },
        { [] { return SettingsTexts::title(PreviewCloseDelay::fiveSeconds); }, "After 5 seconds", "Dopo 5 secondi" },
        { [] { return SettingsTexts::title(PreviewCloseDelay::tenSeconds); }, "After 10 seconds", "Dopo 10 secondi" },
        { [] { return SettingsTexts::title(PreviewCloseDelay::thirtySeconds); }, "After 30 seconds",
            "Dopo 30 secondi" },
        { [] { return SettingsTexts::title(PreviewCloseDelay::oneMinute); }, "After 1 minute", "Dopo 1 minuto" },
        { [] { return PermissionTexts::title(Permission::screenRecording); }, "Screen & System Audio Recording",
            "Registrazione schermo e audio di sistema" },
        { [] { return PermissionTexts::title(Permission::microphone); }, "Microphone", "Microfono" },
        { [] { return PermissionTexts::title(Permission::accessibility); }, "Accessibility", "Accessibilità" },
        { [] { return PermissionTexts::title(Permission::pasteboard); }, "Paste from Other Apps",
            "Incolla da altre app" },
        { [] { return PermissionTexts::explanation(Permission::microphone); },
            "Optional. Records your voice during screen recordings.",
            "Facoltativo. Registra la tua voce durante le registrazioni dello schermo." },
    };
    for (const Row& row : rows) {
        Translations::install(AppLanguage::english);
        EXPECT_EQ(row.text(), QString::fromUtf8(row.english));
        Translations::install(AppLanguage::italian);
        EXPECT_EQ(row.text(), QString::fromUtf8(row.italian));
    }
    // Covers the explanations that the table leaves out, without fixing their wording: a
    // permission with no Italian text would give the same string twice and fail here.
    for (Permission permission : Permission::allCases()) {
        Translations::install(AppLanguage::italian);
        const QString italian = PermissionTexts::explanation(permission);
        Translations::install(AppLanguage::english);
        EXPECT_NE(italian, PermissionTexts::explanation(permission)) << permission.rawValue().toStdString();
    }
}

TEST_F(SettingsTest, SelectionFollowsTheStoredSectionAndIgnoresDeselection)
{
    struct Case {
        QVariant stored;
        SettingsSection shown;
    };
    // Covers a missing value, the six known names, an unknown name and a value of the wrong type;
    // the first and the last two must fall back to general.
    const QList<Case> cases {
        { QVariant(), SettingsSection::general },
        { QStringLiteral("general"), SettingsSection::general },
        { QStringLiteral("capture"), SettingsSection::capture },
        { QStringLiteral("recording"), SettingsSection::recording },
        { QStringLiteral("clipboard"), SettingsSection::clipboard },
        { QStringLiteral("shortcuts"), SettingsSection::shortcuts },
        { QStringLiteral("permissions"), SettingsSection::permissions },
        { QStringLiteral("updates"), SettingsSection::general },
        { 42, SettingsSection::general },
    };
    for (const Case& c : cases) {
        // An invalid QVariant stands for a key that isn't stored, so that case removes the key
        // instead of setting it.
        if (c.stored.isValid())
            windowState->set(SettingsView::selectedSectionKey, c.stored);
        else
            windowState->remove(SettingsView::selectedSectionKey);
        // A new view for each case, since what is tested is the section a view picks from the
        // store when it is built.
        SettingsView view(AreaServices::settings(environment()), *windowState);
        EXPECT_EQ(view.selectedSection(), c.shown) << c.stored.toString().toStdString();
        EXPECT_EQ(view.headerTitle()->text(), c.shown.title());
        // Sidebar rows follow the order of allCases(), so a section's index there is also its row.
        EXPECT_EQ(view.sidebar()->currentRow(), SettingsSection::allCases().indexOf(c.shown));
        EXPECT_EQ(view.page()->property("section").toString(), c.shown.rawValue());
        // Showing a section never rewrites what is stored.
        EXPECT_EQ(windowState->object(SettingsView::selectedSectionKey), c.stored);
    }

    SettingsView view(AreaServices::settings(environment()), *windowState);
    // A QPointer turns null when its widget is destroyed, which is how the test sees the old page
    // go.
    QPointer<QWidget> before = view.page();
    // Counting from 0 in allCases(), row 4 is shortcuts: general, capture, recording, clipboard,
    // shortcuts.
    view.sidebar()->setCurrentRow(4);
    EXPECT_EQ(windowState->string(SettingsView::selectedSectionKey), QStringLiteral("shortcuts"));
    EXPECT_TRUE(qobject_cast<ShortcutsSettingsView*>(view.page()));
    EXPECT_EQ(view.headerTitle()->text(), QStringLiteral("Shortcuts"));
    // No event loop is running in the test, so deferred deletions wait until they are delivered by
    // hand; without this line the old page would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(before) << "the page of the section left is discarded";

    // An empty selection keeps the section and its page.
    QPointer<QWidget> shortcutsPage = view.page();
    // Row -1 is how a list widget expresses "no current row"; the next line sends the same empty
    // selection straight to the view, so both ways in are covered.
    view.sidebar()->setCurrentRow(-1);
    view.setSelection(std::nullopt);
    EXPECT_EQ(windowState->string(SettingsView::selectedSectionKey), QStringLiteral("shortcuts"));
    EXPECT_EQ(view.page(), shortcutsPage.data());

    // Coming back builds the page afresh.
    view.setSelection(SettingsSection::general);
    // The detour through general makes this a real change of section, so a new page is due.
    view.setSelection(SettingsSection::shortcuts);
    EXPECT_NE(view.page(), shortcutsPage.data());

    view.show();
    // The count comes from the fixture's activate callback. At least one call is required, not
    // exactly one, so a repeated activation doesn't fail the test.
    EXPECT_GE(activations, 1) << "showing the window brings the app to the front";
}

TEST_F(SettingsTest, DamagedWindowStateShowsGeneralAndIsKeptAside)
{
    const QString path = windowState->filePath();
    // The path is read before this, as the store is gone afterwards. Dropping the store first
    // means the one created below has to read the damaged file from disk, not values already in
    // memory.
    windowState.reset();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON cut off in the middle of a value, with neither closing quote nor brace. The readable
    // part "shortc" must not be taken for a section.
    file.write("{\"settings.selectedSection\": \"shortc");
    file.close();
    windowState = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config",
        "com.zelvix.vantorelle.windowstate");
    SettingsView view(AreaServices::settings(environment()), *windowState);
    EXPECT_EQ(view.selectedSection(), SettingsSection::general);
    EXPECT_FALSE(windowState->contains(SettingsView::selectedSectionKey)) << "nothing is written back";
    // The damaged bytes are kept beside, for a read that may work later.
    const QStringList kept = QDir(QFileInfo(path).absolutePath())
                                 .entryList({ QFileInfo(path).fileName() + ".damaged-*" }, QDir::Files);
    // Exactly one copy: none would mean the bytes were lost, and the next lines read the first
    // entry.
    ASSERT_EQ(kept.size(), 1);
    QFile aside(QFileInfo(path).absolutePath() + "/" + kept[0]);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"settings.selectedSection\": \"shortc"));
}

TEST_F(SettingsTest, PermissionsPageShowsEachStateAndFollowsChanges)
{
    permissions->setStatus(Permission::screenRecording, PermissionStatus::granted);
    permissions->setStatus(Permission::microphone, PermissionStatus::denied);
    permissions->setStatus(Permission::accessibility, PermissionStatus::notDetermined);
    permissions->setStatus(Permission::pasteboard, PermissionStatus::askEachTime);
    // Setting a status changes only the fake; refresh() makes the app's own permissions object
    // read it again.
    environment().permissions().refresh();
    windowState->set(SettingsView::selectedSectionKey, QStringLiteral("permissions"));
    SettingsView view(AreaServices::settings(environment()), *windowState);
    auto* list = view.page()->findChild<PermissionsList*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->stateText(Permission::screenRecording), QStringLiteral("Granted"));
    // Looked up in PermissionsList's own translation context, so the check follows the label the
    // list uses for a denied permission; one not yet decided offers "Allow…" instead.
    EXPECT_EQ(list->stateText(Permission::microphone), PermissionsList::tr("Open System Settings"));
    EXPECT_EQ(list->stateText(Permission::accessibility), PermissionsList::tr("Allow…"));
    EXPECT_EQ(list->stateText(Permission::pasteboard), QStringLiteral("Asks every time"));
    permissions->setStatus(Permission::microphone, PermissionStatus::granted);
    environment().permissions().refresh();
    // Asked of the same list as before, so the row has to update in place without the page being
    // rebuilt.
    EXPECT_EQ(list->stateText(Permission::microphone), QStringLiteral("Granted"));
}

TEST_F(SettingsTest, SidebarPermissionAndScreenshotKeysRowsShowTheirSymbolsInTheAccentColour)
{
    windowState->set(SettingsView::selectedSectionKey, QStringLiteral("permissions"));
    SettingsView view(AreaServices::settings(environment()), *windowState);
    view.show();
    // The accent is resolved against the view's own palette, so the expected drawings are tinted
    // with the colour this window would use.
    const QColor accent = ZelvixTheme::accent().resolved(view.palette());
    const QList<SettingsSection> sections = SettingsSection::allCases();
    ASSERT_EQ(view.sidebar()->count(), sections.size());
    for (int row = 0; row < sections.size(); ++row) {
        const QIcon icon = view.sidebar()->item(row)->icon();
        const std::string name = sections[row].symbolName().toStdString();
        ASSERT_FALSE(icon.isNull()) << name;
        // Pixmaps are turned into images because QImage compares pixel by pixel. The sidebar draws
        // at 18, the permission rows further down at 24.
        EXPECT_EQ(icon.pixmap(18).toImage(), SymbolImages::pixmap(sections[row].symbolName(), accent, 18).toImage())
            << name;
        // Room for the symbol and a line of text with air around them.
        EXPECT_GE(view.sidebar()->visualItemRect(view.sidebar()->item(row)).height(), 30) << name;
    }

    auto* list = view.page()->findChild<PermissionsList*>();
    ASSERT_TRUE(list);
    for (Permission permission : Permission::allCases()) {
        const QLabel* symbol = list->symbol(permission);
        ASSERT_TRUE(symbol) << permission.rawValue().toStdString();
        const QPixmap expected = SymbolImages::pixmap(PermissionsList::symbolName(permission), accent, 24);
        // Without this check, a symbol with no drawing could match a label that is empty too, and
        // the comparison would pass on two null images.
        ASSERT_FALSE(expected.isNull()) << PermissionsList::symbolName(permission).toStdString() << " has no drawing";
        EXPECT_EQ(symbol->pixmap().toImage(), expected.toImage()) << permission.rawValue().toStdString();
    }

    // The welcome window's screenshot-keys row sits under those rows and draws its keyboard the same way.
    ScreenshotKeysWelcomeRow welcome(services());
    const QLabel* keyboard = welcome.findChild<QLabel*>(QStringLiteral("symbol"));
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->pixmap().toImage(), SymbolImages::pixmap(QStringLiteral("keyboard"), accent, 24).toImage());
}

TEST_F(SettingsTest, ShortcutsPageListsTheTenActionsInGroupOrder)
{
    ShortcutsSettingsView page(services());
    QStringList titles;
    // Walks the groups rather than a flat list of actions, so the titles come out in page order,
    // and the one comparison at the end catches a missing, extra or misplaced action.
    for (const auto& group : ShortcutsSettingsView::groups()) {
        for (HotkeyAction action : group.second) {
            HotkeyRecorder* recorder = page.recorder(action);
            ASSERT_TRUE(recorder);
            titles.append(recorder->label());
        }
    }
    EXPECT_EQ(titles,
        QStringList({ "Capture Area", "Capture Window", "Capture Full Screen", "Scrolling Capture", "Record Screen",
            "Pause or Resume Recording", "Capture Text (OCR)", "Capture and Pin", "Make Pins Clickable",
            "Clipboard History" }));
}

TEST_F(SettingsTest, ResetAllAsksOnTheWindowAndReturnKeepsEveryShortcut)
{
    HotkeyCenter& hotkeys = environment().hotkeys();
    // Two shortcuts are set so the later checks can tell "kept" (2 left) from "reset" (none left).
    hotkeys.shortcuts().setShortcut(HotkeyAction(HotkeyAction::captureArea).shortcutName(), ctrlShift4);
    hotkeys.shortcuts().setShortcut(HotkeyAction(HotkeyAction::captureFullscreen).shortcutName(),
        Input::Shortcut { Input::KeyCode::digit3, Mask::command | Mask::shift });
    windowState->set(SettingsView::selectedSectionKey, QStringLiteral("shortcuts"));
    SettingsView view(AreaServices::settings(environment()), *windowState);
    auto* page = qobject_cast<ShortcutsSettingsView*>(view.page());
    ASSERT_TRUE(page);

    // Without an active window nothing is asked and nothing is reset.
    page->confirmResetAll();
    EXPECT_FALSE(page->resetAlert());

    view.show();
    view.activateWindow();
    // The alert needs an active window, as the check above shows, and activation arrives
    // asynchronously, so the click has to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    page->resetAllButton()->click();
    ASSERT_TRUE(page->resetAlert());
    EXPECT_EQ(page->resetAlert()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(page->resetAlert()->parentWidget(), &view);
    EXPECT_EQ(page->resetAlert()->text(), QStringLiteral("Reset all shortcuts?"));
    // The alert may be deleted once it closes; the QPointer lets the wait below accept either a
    // hidden alert or a destroyed one.
    QPointer<QMessageBox> alert = page->resetAlert();
    // Return presses the alert's default button, so this proves that the default choice keeps the
    // shortcuts.
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !alert || !alert->isVisible(); }));
    EXPECT_EQ(hotkeys.currentShortcuts().size(), 2);

    // Waits until the page has let go of the first alert; otherwise the next check could find the
    // old one and pass without a new question being asked.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !page->resetAlert(); }));
    page->resetAllButton()->click();
    ASSERT_TRUE(page->resetAlert());
    // Found by its text, because the order of a message box's buttons depends on the platform's
    // style.
    QAbstractButton* reset = nullptr;
    for (QAbstractButton* button : page->resetAlert()->buttons()) {
        if (button->text() == QStringLiteral("Reset All"))
            reset = button;
    }
    ASSERT_TRUE(reset);
    reset->click();
    EXPECT_TRUE(hotkeys.currentShortcuts().isEmpty());
}

TEST_F(SettingsTest, ARefusalNamesTheActionHoldingTheShortcutInTheInterfaceLanguage)
{
    EnglishAfter english;
    HotkeyCenter& hotkeys = environment().hotkeys();
    hotkeys.shortcuts().setShortcut(HotkeyAction(HotkeyAction::captureArea).shortcutName(), windowSuperShift4);
    for (AppLanguage language : { AppLanguage::english, AppLanguage::italian }) {
        Translations::install(language);
        // A page per language, built after the language is installed, so its labels and messages
        // are made in that language.
        ShortcutsSettingsView page(services());
        page.show();
        Input::ShortcutRecorderField* field = page.recorder(HotkeyAction::captureWindow)->field();
        // Declared inside the loop, so each language starts with an empty list and must yield
        // exactly one refusal.
        QStringList refusals;
        QObject::connect(field, &Input::ShortcutRecorderField::refused, [&](const QString& m) { refusals.append(m); });
        // With Shift held, the 4 key arrives as a dollar sign on a US layout. The field has to
        // trace it back to digit 4, giving Super+Shift+4, which Capture Area already holds.
        EXPECT_FALSE(field->record(Qt::Key_Dollar, Qt::MetaModifier | Qt::ShiftModifier));
        ASSERT_EQ(refusals.size(), 1);
        EXPECT_EQ(refusals[0],
            language == AppLanguage::english
                ? QStringLiteral("Super+Shift+4 is already used by “Capture Area”. Remove it there or choose another one.")
                : SettingsTexts::message(HotkeyConflict::makeOtherAction(HotkeyAction::captureArea), "Super+Shift+4"));
        // The Italian text above is compared with SettingsTexts' own output, which would also
        // match if both were left in English; looking for the Italian action name rules that out.
        EXPECT_TRUE(refusals[0].contains(QStringLiteral("Cattura area")) || language == AppLanguage::english);
        // A refused shortcut must not be stored for the action that asked for it.
        EXPECT_FALSE(hotkeys.shortcut(HotkeyAction::captureWindow));
        // Closes the alert if the refusal opened one, so it doesn't stay up into the next
        // language's pass.
        if (field->refusalAlert())
            field->refusalAlert()->close();
    }
}

} // namespace

// Every window the app shows, laid out in each language it speaks and in a light and a dark desktop, on a
// 1366×768 laptop screen: no label, button or list row is cut short, clipped by its box or drawn over another, all
// text and controls are readable against what is behind them, and every window fits its screen.
#include "App/Settings/SettingsFixture.h"

#include "App/Clipboard/HistoryPanel.h"
#include "App/Common/AppStyle.h"
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Editor/EditorCoordinator.h"
#include "App/Help/HelpActions.h"
#include "App/Onboarding/OnboardingView.h"
#include "App/Scrolling/ScrollingPanels.h"
#include "App/Settings/ScreenshotKeysPanel.h"
#include "App/Trim/MoviePlayerView.h"
#include "App/Settings/ScreenshotKeysRows.h"
#include "App/Settings/SettingsSection.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/TermsView.h"
#include "LayoutCheck.h"
#include "NumberedMovie.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Audio/SoundPlayback.h"
#include "Platform/Input/GlobalShortcuts.h"
#include "PostCaptureKit/PreviewNotice.h"
#include "PostCaptureKit/PreviewPanel.h"
#include "PostCaptureKit/PreviewStack.h"
#include "PostCaptureKit/SystemPreviewScreens.h"
#include "ZevizuZur/EditorWindow/EditorWindow.h"
#include "ZevizuZur/EditorWindow/EditorWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>


namespace {

// Before the QApplication exists: the offscreen platform with a small laptop's screen.
const bool screensChosen = [] {
    // The lambda yields qputenv's result, so screensChosen is false when the variable could not be
    // set, and SetUp stops the test on that. It has to run during static initialisation because Qt
    // reads QT_QPA_PLATFORM while the application object is being built; set any later, it would
    // change nothing.
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + VANTORELLE_LAYOUT_SCREENS);
}();

enum class Appearance { light, dark };

// One parameter of the suite. A test body runs once for each Look listed at the end of the file,
// so a fault is reported under the language and appearance that show it.
struct Look {
    AppLanguage::Value language;
    Appearance appearance;
};

/// A dark desktop's palette as a platform theme hands it over (placeholder text as Qt derives it, half the text's
/// strength), polished by the app's style as Qt polishes every theme's palette.
QPalette darkDesktop()
{
    QPalette palette;
    const QColor window(0x31, 0x36, 0x3b), text(0xef, 0xf0, 0xf1), base(0x23, 0x26, 0x29), button(0x3b, 0x40, 0x45);
    // Active and Inactive get the same colours, so the contrast found in a window does not depend
    // on whether it has the focus. Disabled is filled separately below.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        // The bevel shades are derived from the button colour by scaling its brightness. Its
        // brightest channel is 0x45, 69, so lighter(150) brings it to about 103 and darker(130) to
        // about 53.
        palette.setColor(group, QPalette::Light, button.lighter(150));
        palette.setColor(group, QPalette::Midlight, button.lighter(125));
        palette.setColor(group, QPalette::Mid, button.darker(130));
        palette.setColor(group, QPalette::Dark, button.darker(160));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
        palette.setColor(group, QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc));
        palette.setColor(group, QPalette::Link, QColor(0x1d, 0x99, 0xf3));
        palette.setColor(group, QPalette::ToolTipBase, window);
        palette.setColor(group, QPalette::ToolTipText, text);
        QColor placeholder = text;
        placeholder.setAlpha(128);
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    const QColor dim(0x6e, 0x71, 0x74);
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, dim);
    // The disabled backgrounds are copied from the Active group, so this loop has to run after the
    // one that fills it. Without the copy, disabled controls would keep the default palette's
    // backgrounds under the dimmed text.
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    // polish() changes the palette in place, so it comes once the colours are set. It goes through
    // the application's current style, which is why SetUp installs the app's style before it asks
    // for this palette.
    QApplication::style()->polish(palette);
    return palette;
}

// Joins the settings fixture, with its fake services, to a Look. The tests build their windows
// after SetUp has put language and palette in place, then hand them to faultsOf, where an empty
// list means that the window passed.
class LayoutTest : public SettingsTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screensChosen);
        // A function-local static is initialised the first time control reaches it, so the style
        // is installed once per process, however many tests run.
        static const bool styled = [] {
            AppStyle::install();
            return true;
        }();
        ASSERT_TRUE(styled);
        // Shows that the screen file was really taken. On a screen of another size the fit checks
        // would still run, but against the wrong limits.
        ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1366, 768));
        SettingsTest::SetUp();
        // Language and palette are set after the base fixture is ready and before a test builds
        // its first window, so widgets start out with the right words and colours.
        Translations::install(GetParam().language);
        if (GetParam().appearance == Appearance::dark)
            QApplication::setPalette(darkDesktop());
        // Compares the theme's own reading of the palette with the one asked for. If the two
        // disagreed, a dark run could check light colours and still pass. The light run sets no
        // palette, so here it also proves that the default one is light.
        ASSERT_EQ(ZelvixTheme::DynamicColor::appearance(QApplication::palette()),
            GetParam().appearance == Appearance::dark ? ZelvixTheme::Appearance::dark : ZelvixTheme::Appearance::light);
    }

    // Language and palette belong to the whole process, so they are put back for the next test.
    // The palette matters most: SetUp sets one only for dark looks, and a light look after a dark
    // one relies on this reset.
    void TearDown() override
    {
        SettingsTest::TearDown();
        Translations::install(AppLanguage::english);
        QApplication::setPalette(QPalette());
    }

    /// Shows a window and lets every layout in it settle; what is cut, unreadable or off the screen.
    static QStringList faultsOf(QWidget* window)
    {
        window->show();
        // With a null receiver the call delivers the pending layout requests of all objects, not
        // just the window's. Settling an inner layout can change the size its parent needs, hence
        // several passes before anything is measured.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        TestEnvironment::processEvents(50);
        // The three checks are joined into one list, so a single run reports cut text, poor
        // contrast and a window off the screen together instead of stopping at the first kind.
        return layoutFaults(window) + contrastFaults(window) + screenFaults(window);
    }

    void setAll(PermissionStatus status)
    {
        // The statuses are written first and the model is refreshed once afterwards, so it is not
        // asked to read a half-changed set. Tests call this before they build a view.
        for (Permission permission : Permission::allCases())
            permissions->setStatus(permission, status);
        environment().permissions().refresh();
    }
};

// Puts one fault on each line of a failure message. The result is a std::string because gtest's
// messages can stream that directly.
std::string joined(const QStringList& faults)
{
    return faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace

TEST_P(LayoutTest, OnboardingFitsEveryRowAndTheScreen)
{
    // Granted shows the green marks; the other states show the buttons, and the relaunch row below.
    for (PermissionStatus status : { PermissionStatus::granted, PermissionStatus::notDetermined, PermissionStatus::denied }) {
        // The status is set before the view exists, and each status gets a new view, so a size
        // reached with one set of rows cannot hide a fault in the next.
        setAll(status);
        OnboardingView::Environment parts;
        parts.clock = &clock;
        parts.openSettings = [](Permission) { };
        parts.screenshotKeysRow = new ScreenshotKeysWelcomeRow(services());
        OnboardingView view(environment().permissions(), *defaults, parts);
        const QStringList faults = faultsOf(&view);
        EXPECT_TRUE(faults.isEmpty()) << status.name().toStdString() << ":\n" << joined(faults);
        // The content width is a lower bound: a longer language may widen the window, but it must
        // not be squeezed below that width.
        EXPECT_GE(view.width(), OnboardingView::contentWidth);
        // Continue looks as prominent as the terms' Accept.
        EXPECT_EQ(view.continueButton()->palette().color(QPalette::Active, QPalette::Button),
            ZelvixTheme::accent().resolved(view.palette()));
        // A window that takes its content's size offers neither minimise nor maximise.
        EXPECT_FALSE(view.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }
}

TEST_P(LayoutTest, EverySettingsPageFits)
{
    setAll(PermissionStatus::notDetermined);
    for (SettingsSection section : SettingsSection::allCases()) {
        // Each section gets a fresh view, so the size one page settled on does not carry over to
        // the next. The window state is shared between the views, which is why the section is
        // selected explicitly and not left to whatever the state holds.
        SettingsView view(AreaServices::settings(environment()), *windowState);
        view.setSelection(section);
        const QStringList faults = faultsOf(&view);
        EXPECT_TRUE(faults.isEmpty()) << section.rawValue().toStdString() << ":\n" << joined(faults);
    }
}

TEST_P(LayoutTest, TermsAndAboutFit)
{
    TermsView terms(environment().terms(), *defaults);
    QStringList faults = faultsOf(&terms);
    EXPECT_TRUE(faults.isEmpty()) << "terms:\n" << joined(faults);

    HelpActions::showAboutPanel();
    // showAboutPanel() hands nothing back here, so the panel is looked for among the top-level
    // widgets by its object name. Asking for a visible one passes over a hidden panel of the same
    // name.
    QWidget* about = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("aboutPanel") && window->isVisible())
            about = window;
    ASSERT_TRUE(about);
    faults = faultsOf(about);
    // Qt's own words are in the interface's language too.
    const QDialogButtonBox* buttons = about->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons && buttons->button(QDialogButtonBox::Close));
    // The button's text may carry a mnemonic mark, so it is taken out before the comparison:
    // "&Close" becomes "Close". The word is an Italian or an English one, matching the two
    // languages in the suite.
    EXPECT_EQ(buttons->button(QDialogButtonBox::Close)->text().remove(QLatin1Char('&')),
        GetParam().language == AppLanguage::italian ? QStringLiteral("Chiudi") : QStringLiteral("Close"));
    // The panel is closed before its faults are judged; the list was collected while it was
    // showing and does not need it any more.
    about->close();
    EXPECT_TRUE(faults.isEmpty()) << "About:\n" << joined(faults);

    // The tip prompt's Ko-fi button says its words in the interface's language.
    std::unique_ptr<QDialog> tip(HelpActions::makeTipPrompt([](bool) { }));
    faults = faultsOf(tip.get());
    EXPECT_TRUE(faults.isEmpty()) << "tip prompt:\n" << joined(faults);
    auto* kofi = tip->findChild<QAbstractButton*>(QStringLiteral("kofiButton"));
    ASSERT_TRUE(kofi);
    // Both sides are booleans. In English the text must be exactly this one; in Italian it must
    // merely differ from it, so the check catches a missing translation without fixing the
    // translated words.
    EXPECT_EQ(kofi->text() == QLatin1String("Support me on Ko-fi"), GetParam().language == AppLanguage::english);
    tip->close();
}

TEST_P(LayoutTest, HistoryPanelAndEditorFit)
{
    HistoryPanelController& history = environment().historyPanel();
    history.show();
    ASSERT_TRUE(history.panel());
    // The faults are read while the panel is up, and the panel is closed before the expectation,
    // so the editor below is laid out without it on the screen.
    QStringList faults = faultsOf(history.panel());
    history.close(QStringLiteral("test"));
    EXPECT_TRUE(faults.isEmpty()) << "history panel:\n" << joined(faults);

    EditorInput input;
    QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size and a format starts with undefined pixels, so it is filled before
    // the editor gets it. At scale 1 the 640×400 pixels are also 640×400 points.
    image.fill(Qt::white);
    input.image = image;
    input.scale = 1;
    EditorWindowController* editor = environment().editors().openEditor(input);
    ASSERT_TRUE(editor && editor->window());
    faults = faultsOf(editor->window());
    EXPECT_TRUE(faults.isEmpty()) << "editor:\n" << joined(faults);
    editor->window()->close();
}

TEST_P(LayoutTest, ScreenshotKeysPanelFitsEveryScreen)
{
    // Its longest state: every key held by another program, one named in the desktop's words, and a fourth action
    // that loses a key. AppLayoutSmallScreenTests runs this on a 1366×768 and a 1920×1080 screen.
    for (ScreenshotKey key : ScreenshotKey::allCases())
        grabber->heldElsewhere.insert(key.shortcut());
    // This title stands for text that comes from the desktop and not from the app's translations,
    // so it stays the same long Italian sentence in the English runs as well.
    desktopKeys->titles.insert(ScreenshotKey(ScreenshotKey::area).shortcut(),
        QStringLiteral("Copia una schermata di un’area negli appunti e mostrala nella cartella delle immagini"));
    // Gives clipboard history the same shortcut as the recording key, which makes the clash that
    // adds the extra action to the panel.
    environment().hotkeys().shortcuts().setShortcut(
        HotkeyAction(HotkeyAction::clipboardHistory).shortcutName(), ScreenshotKey(ScreenshotKey::recording).shortcut());
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect available = screen->availableGeometry();
        QWidget window;
        // Puts the window on the screen under test, 40 points in from the corner of its free area.
        // With a free area starting at (0, 0), a 700×500 window covers x from 40 to 739 and y from
        // 40 to 539.
        window.setGeometry(QRect(available.topLeft() + QPoint(40, 40), QSize(700, 500)));
        window.show();
        auto* panel = new ScreenshotKeysPanel(services(), QStringLiteral("Settings"), &window);
        const QStringList faults = faultsOf(panel);
        const QString where = QStringLiteral("%1×%2").arg(available.width()).arg(available.height());
        EXPECT_TRUE(faults.isEmpty()) << where.toStdString() << ":\n" << joined(faults);
        // frameGeometry() includes the title bar and borders, and availableGeometry() leaves out
        // what the desktop reserves, so the decorated panel as a whole has to fit the usable area.
        EXPECT_TRUE(available.contains(panel->frameGeometry())) << where.toStdString();
        // Both screens have room for the whole panel: it shows it without scrolling.
        EXPECT_EQ(panel->findChild<QScrollArea*>()->verticalScrollBar()->maximum(), 0) << where.toStdString();
        panel->close();
    }
}

TEST_P(LayoutTest, ScrollingBarKeepsItsShapeAndEveryButtonInEachStatus)
{
    using Status = ScrollingBarPanel::Status;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ScrollingBarPanel bar(QRectF(200, 100, 800, 500), {}, {}, {}, { QRectF(screen) });
    bar.panel()->orderFront();
    // One bar goes through the statuses in turn, as it would during a capture, so something left
    // over from one status shows up as a fault in the next.
    for (Status status : { Status::starting, Status::following, Status::lost, Status::stuck, Status::recovered,
             Status::autoScrolling, Status::needsAccessibility, Status::doesNotScroll }) {
        // A seven-digit number makes any text built from it long, which tests the room beside the
        // buttons.
        bar.update(1234567, status);
        const QStringList faults = faultsOf(bar.panel());
        EXPECT_TRUE(faults.isEmpty()) << int(status) << ":\n" << joined(faults);
        // The size is the same for each status and language, so the bar does not jump while a
        // capture runs. The status is printed as an int because an enum class has no stream output
        // of its own.
        EXPECT_EQ(bar.panel()->size(), QSize(480, 44)) << int(status);
        // What the window shows lies inside its rounded shape.
        EXPECT_EQ(bar.panel()->mask().boundingRect(), bar.panel()->rect()) << int(status);
    }
}

TEST_P(LayoutTest, MissingPageNoticeFitsItsTextAndStandsBesideTheCard)
{
    SystemPreviewScreens screens;
    PreviewPanelMaker panels(screens);
    PreviewStack stack(PreviewStrings::localized(), {}, PreviewLayout(), screens, panels, clock);
    PreviewContent card;
    card.image = QImage(1200, 5000, QImage::Format_RGB32);
    card.image.fill(QColor(40, 90, 160));
    card.scale = 1;
    // The card and the notices name the same display, so both are placed on one screen and their
    // positions can be compared.
    card.displayID = screens.screens().first().displayID;
    stack.show(card, std::nullopt);

    // Looks the sentences up in the coordinator's translation context, so the Italian runs measure
    // Italian text. translate() gives the source text back when it finds no entry, so a sentence
    // reworded in one place would be measured in English here.
    auto text = [](const char* source) { return QCoreApplication::translate("ScrollingCoordinator", source); };
    const QString title = text("The scrolling capture may be missing part of the page");
    // QLocale() is the default locale, so the number carries that locale's separators, such as
    // "3,700" in English, and has the width a user would see.
    const QString where = QLocale().toString(3700);
    const QString lost = text("It lost its place on the page after about %1 px and did not find it again: the page "
                              "may go on below the image.")
                             .arg(where);
    const QString mismatched
        = text("Part of the page after about %1 px may be missing or doubled: check the image before you use it.")
              .arg(where);
    // Today's texts, and ones twice as long: the notice lays out whatever its callers say.
    const PreviewNotice notices[] = {
        { title, lost, std::nullopt, false },
        { title, mismatched, std::nullopt, false },
        { title + QLatin1Char(' ') + title, lost + QLatin1Char(' ') + mismatched, std::nullopt, false },
    };
    for (const PreviewNotice& notice : notices) {
        stack.showNotice(notice, card.displayID, std::nullopt);
        // The stack holds its panels through a more general type. The cast gives null if the panel
        // is of another kind, and the assertion stops the test before it is used.
        auto* panel = dynamic_cast<PreviewPanel*>(stack.notice()->panel.get());
        ASSERT_TRUE(panel);
        const QStringList faults = faultsOf(panel);
        EXPECT_TRUE(faults.isEmpty()) << notice.title.toStdString() << ":\n" << joined(faults);
        auto* cardPanel = dynamic_cast<PreviewPanel*>(stack.items().front()->panel.get());
        ASSERT_TRUE(cardPanel);
        // The card may still be on its way to its place. Its window is compared with the card's
        // target frame, converted to desktop coordinates, and the notice is judged against it once
        // the two agree.
        ASSERT_TRUE(TestEnvironment::waitUntil(
            [&] { return cardPanel->geometry() == screens.toDesktop(cardPanel->frame()); }));
        EXPECT_FALSE(panel->geometry().intersects(cardPanel->geometry()))
            << "notice at " << panel->geometry().x() << ", card at " << cardPanel->geometry().x();
        EXPECT_EQ(panel->geometry().bottom(), cardPanel->geometry().bottom());
    }
    stack.closeAll();
}

TEST_P(LayoutTest, TrimPlayerControlsShowOnItsBlack)
{
    const QString clip = TestEnvironment::root() + "/clip.mp4";
    NumberedMovie::Options options;
    options.frames = 30;
    options.tones = {};
    NumberedMovie::write(clip, options);
    // The last argument makes sound playback; it returns an empty pointer here, so the player is
    // tested without sound.
    MoviePlayerView player(clip, nullptr, [] { return std::unique_ptr<Audio::SoundPlayback>(); });
    player.resize(800, 450);
    player.show();
    // The movie loads asynchronously. Before the player is ready the play button may still be
    // disabled, and the layout would be checked in a state that soon passes.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return player.status() == TrimPlayer::Status::readyToPlay; }));
    QAbstractButton* play = player.findChild<QAbstractButton*>(QStringLiteral("playPause"));
    ASSERT_TRUE(play && play->isEnabled());
    EXPECT_FALSE(play->accessibleName().isEmpty());
    const QStringList faults = faultsOf(&player);
    EXPECT_TRUE(faults.isEmpty()) << joined(faults);
}

INSTANTIATE_TEST_SUITE_P(Looks, LayoutTest,
    ::testing::Values(Look { AppLanguage::english, Appearance::light }, Look { AppLanguage::italian, Appearance::light },
        Look { AppLanguage::english, Appearance::dark }, Look { AppLanguage::italian, Appearance::dark }),
    [](const ::testing::TestParamInfo<Look>& info) {
        // Names a run after its language plus "_dark" or "_light". gtest needs these names to be
        // unique and made of letters, digits and underscores, and the suffix keeps the two looks
        // of one language apart.
        return AppLanguage(info.param.language).rawValue().toStdString()
            + (info.param.appearance == Appearance::dark ? "_dark" : "_light");
    });

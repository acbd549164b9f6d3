/*
 * Checks the General settings page: the language choice with the relaunch it may need, opening at
 * login, and automatic updates. Pages are built over shared defaults and the recording and
 * scrolling coordinators, so a second page shows what the first one stored and a busy coordinator
 * blocks the relaunch. The quit is passed in as a function, which lets a test choose its answer
 * and look at the relaunch flag while it runs. Opening at login is tested against a real file, and
 * the updates section against a controller configured in the test.
 */
#include "App/Help/HelpActions.h"
#include "App/Help/UpdateController.h"
#include "App/Settings/GeneralSettingsView.h"
#include "CoreKit/LoginItem.h"
#include "Platform/Session/FakeUpdateDownloader.h"
#include "Platform/Session/Updater.h"
#include "SettingsFixture.h"
#include "translations/Translations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

class GeneralPageTest : public SettingsTest {
protected:
    // Passing quit replaces the real quitting of the app with an answer the test picks. The launch
    // language is fixed to English, so whether a relaunch is needed depends on the stored choice
    // and not on the machine running the tests.
    std::unique_ptr<GeneralSettingsView> makePage(std::function<GeneralSettingsView::QuitAnswer()> quit = {})
    {
        auto page = std::make_unique<GeneralSettingsView>(environment().recording(), environment().scrolling(),
            environment().updates(), *defaults, std::move(quit));
        page->m_launched = QStringLiteral("en");
        return page;
    }
    // The flag is shared by the whole process, so it is cleared here to keep a relaunch asked for
    // in one test out of the next.
    void TearDown() override
    {
        HelpActions::relaunchRequested = false;
        SettingsTest::TearDown();
    }
};

TEST_F(GeneralPageTest, RelaunchIsNeededOnlyForAnotherLocalization)
{
    // The system choice is resolved through this variable. With en_US it means English, so it
    // needs no relaunch over "en" but does over "it".
    qputenv("LANGUAGE", "en_US");
    struct Case {
        AppLanguage language;
        std::optional<QString> launched;
        bool needs;
    };
    // The running localization is compared with the one the choice leads to. Where the launch
    // language is unknown, a relaunch is asked for even with English chosen.
    const Case cases[] = {
        { AppLanguage::system, QStringLiteral("en"), false },
        { AppLanguage::english, QStringLiteral("en"), false },
        { AppLanguage::italian, QStringLiteral("en"), true },
        { AppLanguage::italian, QStringLiteral("it"), false },
        { AppLanguage::system, QStringLiteral("it"), true },
        { AppLanguage::english, std::nullopt, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralSettingsView::needsRelaunch(c.language, c.launched), c.needs)
            << c.language.rawValue().toStdString() << " over " << c.launched.value_or("none").toStdString();
}

TEST_F(GeneralPageTest, PickingALanguageWritesItAndTheRelaunchRowFollowsTheBusyFlows)
{
    qputenv("LANGUAGE", "en_US");
    auto page = makePage();
    EXPECT_TRUE(page->relaunchRow()->isHidden());
    QStringList choices;
    for (int i = 0; i < page->languagePicker()->count(); ++i)
        choices.append(page->languagePicker()->itemText(i));
    EXPECT_EQ(choices, QStringList({ "Same as macOS", "English", "Italiano" }));

    // Index 2 is Italiano. The page counts as launched in English, so storing "it" brings up the
    // relaunch row.
    page->languagePicker()->activated(2);
    EXPECT_EQ(defaults->stringList("AppleLanguages"), QStringList { "it" });
    EXPECT_FALSE(page->relaunchRow()->isHidden());
    EXPECT_TRUE(page->relaunchNote()->isHidden());
    EXPECT_TRUE(page->relaunchButton()->isEnabled());

    // Either coordinator being busy is enough to show the note and disable the button. Recording
    // goes back to idle before scrolling starts, so each one is tested alone.
    environment().recording().setState(RecordingCoordinator::State::countingDown);
    EXPECT_FALSE(page->relaunchNote()->isHidden());
    EXPECT_FALSE(page->relaunchButton()->isEnabled());
    environment().recording().setState(RecordingCoordinator::State::idle);
    environment().scrolling().setState(ScrollingCoordinator::State::capturing);
    EXPECT_FALSE(page->relaunchButton()->isEnabled());
    environment().scrolling().setState(ScrollingCoordinator::State::idle);
    EXPECT_TRUE(page->relaunchNote()->isHidden());
    EXPECT_TRUE(page->relaunchButton()->isEnabled());

    // Following the system is stored as the absence of the key, so the key is removed and not set
    // to the current system language.
    page->languagePicker()->activated(0);
    EXPECT_FALSE(defaults->contains("AppleLanguages"));
    EXPECT_TRUE(page->relaunchRow()->isHidden());
    page->languagePicker()->activated(1);
    EXPECT_EQ(defaults->stringList("AppleLanguages"), QStringList { "en" });
    EXPECT_EQ(makePage()->languagePicker()->currentText(), QStringLiteral("English"));

    // A damaged value reads as "Same as macOS" and stays as it is.
    defaults->set("AppleLanguages", 7);
    // Building a page must not write its fallback choice back, or the stored 7 would be lost.
    EXPECT_EQ(makePage()->languagePicker()->currentIndex(), 0);
    EXPECT_EQ(defaults->object("AppleLanguages"), QVariant(7));
}

TEST_F(GeneralPageTest, RelaunchFlagStaysSetUnlessTheQuitIsCancelled)
{
    using Answer = GeneralSettingsView::QuitAnswer;
    for (Answer answer : { Answer::cancelled, Answer::deferred, Answer::terminating }) {
        HelpActions::relaunchRequested = false;
        bool flagDuringQuit = false;
        auto page = makePage([&]() {
            // The flag has to be set before the quit is asked for, because the app may already be
            // ending inside that call. It is taken back on a cancel but kept for a deferred quit,
            // which can still go through later.
            flagDuringQuit = HelpActions::relaunchRequested;
            return answer;
        });
        page->relaunchNow();
        EXPECT_TRUE(flagDuringQuit);
        EXPECT_EQ(HelpActions::relaunchRequested, answer != Answer::cancelled) << int(answer);
    }
    // Busy: the quit is never asked from here.
    HelpActions::relaunchRequested = false;
    int asked = 0;
    auto page = makePage([&]() {
        ++asked;
        return Answer::cancelled;
    });
    // Calls relaunchNow() directly, past the disabled button, so the method must check for a busy
    // coordinator itself and leave the flag alone.
    environment().recording().setState(RecordingCoordinator::State::recording);
    page->relaunchNow();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(HelpActions::relaunchRequested);
    environment().recording().setState(RecordingCoordinator::State::idle);
}

TEST_F(GeneralPageTest, OpenAtLoginWritesTheEntryAndAFailureIsShownOnceWithTheRealState)
{
    auto page = makePage();
    EXPECT_FALSE(page->openAtLoginToggle()->isChecked());
    page->openAtLoginToggle()->click();
    EXPECT_TRUE(QFileInfo::exists(LoginItem::entryPath()));
    EXPECT_TRUE(page->openAtLoginToggle()->isChecked());
    page->openAtLoginToggle()->click();
    EXPECT_FALSE(QFileInfo::exists(LoginItem::entryPath()));

    // A plain file where the autostart folder goes.
    const QString folder = QFileInfo(LoginItem::entryPath()).absolutePath();
    // With a plain file in the folder's place the entry can't be written. This fails for any user,
    // while removed write permissions wouldn't stop root.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Counts the user's click alone: the toggle goes on, the change fails, and the toggle is set
    // back without a second signal. A second signal could start another change.
    int toggles = 0;
    QObject::connect(page->openAtLoginToggle(), &QCheckBox::toggled, [&]() { ++toggles; });
    page->openAtLoginToggle()->click();
    EXPECT_FALSE(page->openAtLoginToggle()->isChecked());
    EXPECT_FALSE(page->loginItemErrorLabel()->isHidden());
    EXPECT_TRUE(page->loginItemErrorLabel()->text().startsWith("Couldn't change the login item: "));
    // The label includes the text of the error, which must be shown as it is and not read as
    // markup.
    EXPECT_EQ(page->loginItemErrorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(toggles, 1) << "restoring the real state is no new change";
    EXPECT_TRUE(QFileInfo(folder).isFile()) << "the failed change is not run again";
    // With the file gone the folder can be created again, so the next click succeeds and also
    // clears the old error.
    QFile::remove(folder);
    page->openAtLoginToggle()->click();
    EXPECT_TRUE(page->loginItemErrorLabel()->isHidden());
    EXPECT_TRUE(page->openAtLoginToggle()->isChecked());
}

} // namespace

namespace {

TEST_F(GeneralPageTest, TheUpdatesSectionIsThereOnlyWhenUpdatingIsConfiguredAndActsThroughTheController)
{
    // The app's own controller: a default build has no feed and no key, so no Updates section at all.
    EXPECT_EQ(makePage()->findChild<QCheckBox*>(QStringLiteral("automaticUpdates")), nullptr);

    // This local variable hides the fixture's environment() method, which is why the page below is
    // built with this->environment().
    UpdateController::Environment environment;
    environment.defaults = defaults.get();
    environment.downloader = std::make_shared<Session::FakeUpdateDownloader>();
    environment.mayCheck = []() { return false; }; // nothing is fetched here
    UpdateController updates({ { UpdateController::feedKey, QStringLiteral("https://example.com/feed") },
                                 { UpdateController::publicKeyKey, QStringLiteral("key") } },
        environment);
    ASSERT_TRUE(updates.isConfigured());
    // Starts from a known off state, so the click below has to turn the checks on.
    updates.setAutomaticallyChecks(false);
    GeneralSettingsView page(this->environment().recording(), this->environment().scrolling(), updates, *defaults, {});
    auto* automatic = page.findChild<QCheckBox*>(QStringLiteral("automaticUpdates"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_FALSE(automatic->isChecked());
    automatic->click();
    EXPECT_TRUE(updates.automaticallyChecks());
    // Changed in the controller and not on the page, to check the other direction of the link
    // between them.
    updates.setAutomaticallyChecks(false);
    EXPECT_FALSE(automatic->isChecked()) << "the toggle follows the controller";
    const auto buttons = page.findChildren<QPushButton*>();
    EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(),
        [](const QPushButton* b) { return b->text() == QStringLiteral("Check for Updates…"); }));
}

} // namespace

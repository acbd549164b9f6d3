// The permissions list and the welcome window on a fake provider and a fake clock.
#include "App/Help/HelpActions.h"
#include "App/Onboarding/OnboardingView.h"
#include "App/Settings/PermissionsList.h"
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "support/TestEnvironment.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Status = PermissionStatus::Value;

// Shared setup for the tests below: the model reads the fake provider, time moves only when a test
// advances the fake clock, and settings panes are recorded instead of opened.
class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestEnvironment::isolate();
        provider = std::make_shared<FakePermissionProvider>();
        model = std::make_unique<PermissionsModel>(provider);
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "com.zelvix.vantorelle");
    }

    // Changes the provider and refreshes the model in one step. A test that wants the list's own
    // refresh to find a change calls provider->setStatus directly, which leaves the model as it
    // was.
    void set(Permission permission, PermissionStatus status)
    {
        provider->setStatus(permission, status);
        model->refresh();
    }

    std::shared_ptr<FakePermissionProvider> provider;
    std::unique_ptr<PermissionsModel> model;
    std::unique_ptr<Defaults::UserDefaults> defaults;
    Async::FakeClock clock;
    QList<Permission> opened;
    // Stands in for opening a pane: it appends to opened, so a test can check which panes were
    // asked for, in what order and how often.
    PermissionsList::OpenSettings openSettings = [this](Permission p) { opened.append(p); };
};

} // namespace

TEST_F(PermissionsTest, PerformAsksOnlyWhenTheSystemCanStillAskAndOpensThePaneWhileNotGranted)
{
    // One call of perform: the status before it, the answer a request would leave, and the two
    // effects expected. An empty answer goes with rows where no request may happen.
    struct Case {
        Permission permission;
        Status before;
        std::optional<Status> answer; // what a request leaves
        bool requests;
        bool opensPane;
    };
    // The pane depends on the status after any request, not on the one before. Microphone at
    // notDetermined answered with granted opens nothing, while the same start answered with denied
    // opens the pane. The same status can also differ by permission: notGranted leads to a request
    // for screen recording but not for accessibility.
    const Case cases[] = {
        { Permission::screenRecording, PermissionStatus::notGranted, PermissionStatus::notGranted, true, true },
        { Permission::screenRecording, PermissionStatus::notGranted, PermissionStatus::granted, true, false },
        { Permission::microphone, PermissionStatus::notDetermined, PermissionStatus::granted, true, false },
        { Permission::microphone, PermissionStatus::notDetermined, PermissionStatus::denied, true, true },
        { Permission::microphone, PermissionStatus::denied, std::nullopt, false, true },
        { Permission::accessibility, PermissionStatus::notGranted, std::nullopt, false, true },
        { Permission::pasteboard, PermissionStatus::askEachTime, std::nullopt, false, true },
        { Permission::pasteboard, PermissionStatus::denied, std::nullopt, false, true },
        { Permission::accessibility, PermissionStatus::granted, std::nullopt, false, false },
    };
    for (const Case& c : cases) {
        // Called again by hand so that each row gets a new provider with no requests recorded.
        // SetUp does not touch opened, which is why it is cleared separately.
        SetUp();
        opened.clear();
        set(c.permission, c.before);
        if (c.answer)
            provider->setRequestAnswer(c.permission, *c.answer);
        // Waits for perform to end, since both effects are checked straight afterwards.
        Async::waitFor(PermissionsList::perform(*model, c.permission, openSettings));
        const QString name = c.permission.rawValue() + "/" + PermissionStatus(c.before).name();
        EXPECT_EQ(provider->requests().contains(c.permission), c.requests) << name.toStdString();
        // Compares the whole list, so a pane opened twice or for another permission fails as well.
        EXPECT_EQ(opened, c.opensPane ? QList<Permission> { c.permission } : QList<Permission> {}) << name.toStdString();
    }
}

TEST_F(PermissionsTest, EachStatusShowsItsControlAndOnlyScreenRecordingIsRequired)
{
    const std::pair<Status, QString> cases[] = {
        { PermissionStatus::granted, "Granted" },
        { PermissionStatus::notGranted, "Open System Settings" },
        { PermissionStatus::denied, "Open System Settings" },
        { PermissionStatus::notDetermined, "Allow…" },
        { PermissionStatus::askEachTime, "Asks every time" },
    };
    for (const auto& [status, text] : cases) {
        set(Permission::microphone, status);
        // Built after the status is set, so each round checks what a new list shows from the start
        // rather than how it changes.
        PermissionsList list(*model, true, nullptr, &clock, openSettings);
        EXPECT_EQ(list.stateText(Permission::microphone), text) << PermissionStatus(status).name().toStdString();
        // Every state but granted offers a button; asking each time keeps the button under its orange note.
        EXPECT_EQ(list.stateButton(Permission::microphone) != nullptr, status != PermissionStatus::granted);
        if (status == PermissionStatus::askEachTime) {
            EXPECT_EQ(list.stateButton(Permission::microphone)->text(), "Open System Settings");
        }
        // One badge in the whole list, together with the next check that it sits in the screen
        // recording row, proves that no other row has one.
        EXPECT_EQ(list.findChildren<QLabel*>("requiredBadge").size(), 1);
        EXPECT_TRUE(list.findChild<QWidget*>("row_screenRecording")->findChild<QLabel*>("requiredBadge"));
    }
    PermissionsList withDividers(*model, true, nullptr, &clock, openSettings);
    PermissionsList without(*model, false, nullptr, &clock, openSettings);
    // Three dividers separate four rows; there is none above the first or below the last.
    EXPECT_EQ(withDividers.findChildren<QFrame*>("divider").size(), 3);
    EXPECT_EQ(without.findChildren<QFrame*>("divider").size(), 0);
}

TEST_F(PermissionsTest, ARowButtonRunsPerformAndTheRowTurnsGranted)
{
    set(Permission::microphone, PermissionStatus::notDetermined);
    // The answer has to be in place before the click, because the click is what leads to the
    // request.
    provider->setRequestAnswer(Permission::microphone, PermissionStatus::granted);
    PermissionsList list(*model, true, nullptr, &clock, openSettings);
    list.stateButton(Permission::microphone)->click();
    // The click returns before the request has been answered and shown, so the row's text is
    // polled.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return list.stateText(Permission::microphone) == "Granted"; }));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(PermissionsTest, TheListRefreshesEverySecondFromShowToHide)
{
    set(Permission::accessibility, PermissionStatus::notGranted);
    PermissionsList list(*model, true, nullptr, &clock, openSettings);
    // Taken after the list is built, so status calls made by set and by the constructor do not
    // count. One refresh asks for four statuses, which makes the totals below before + 4 after one
    // refresh and before + 8 after two.
    const int before = provider->statusCalls();
    list.show();
    // The first refresh comes at once, then one a second.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return provider->statusCalls() == before + 4; }));
    // Set on the provider alone: the row can change only through the list's timed refresh.
    provider->setStatus(Permission::accessibility, PermissionStatus::granted);
    // 999 ms must change nothing and one more millisecond must trigger the refresh, which pins the
    // interval to exactly one second.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(list.stateText(Permission::accessibility), "Open System Settings");
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return list.stateText(Permission::accessibility) == "Granted"; }));
    EXPECT_EQ(provider->statusCalls(), before + 8);

    list.hide();
    EXPECT_FALSE(list.isRefreshing());
    // Five more seconds would add twenty status calls if the refresh were still running after
    // hide.
    clock.advance(std::chrono::seconds(5));
    TestEnvironment::processEvents(50);
    EXPECT_EQ(provider->statusCalls(), before + 8);
    // The refresh loop must also give up its wait on the clock, not merely skip its work when
    // woken.
    EXPECT_EQ(clock.pendingSleepers(), 0);
}

TEST_F(PermissionsTest, ContinueAndTheRelaunchRowFollowScreenRecording)
{
    set(Permission::screenRecording, PermissionStatus::notGranted);
    OnboardingView view(*model, *defaults, { {}, nullptr, &clock, openSettings, {} });
    view.show();
    EXPECT_FALSE(view.continueButton()->isEnabled());
    EXPECT_FALSE(view.relaunchRow()->isHidden());
    // Return does nothing while Continue is off.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(defaults->contains("onboardingCompleted"));
    EXPECT_TRUE(view.isVisible());

    // Granted outside the app: the list's next refresh turns Continue on and takes the row away.
    provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
    // One refresh interval of the list inside the view; nothing here refreshes the model directly.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return view.continueButton()->isEnabled(); }));
    EXPECT_TRUE(view.relaunchRow()->isHidden());
    // The same key press that was ignored above now completes onboarding and closes the window.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(defaults->boolean("onboardingCompleted"), true);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(PermissionsTest, LaterStoresNothingAndTheRelaunchFlagIsSetOnlyDuringTheQuitRequest)
{
    set(Permission::screenRecording, PermissionStatus::granted);
    // Empty until the quit callback runs, so the check below tells a callback that was never
    // called from one that saw the flag as false.
    std::optional<bool> flagDuringQuit;
    // Reads the flag at the moment of the quit request and then simply returns, which is how a
    // quit that does not go through looks to relaunch.
    OnboardingView::Environment environment { [&]() { flagDuringQuit = HelpActions::relaunchRequested; }, nullptr,
        &clock, openSettings, {} };
    OnboardingView view(*model, *defaults, environment);
    view.show();
    view.later();
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(defaults->contains("onboardingCompleted"));

    // A quit that the user cancels, or that waits for a recording, comes back here: no relaunch is left asked for.
    HelpActions::relaunchRequested = false;
    view.relaunch();
    EXPECT_EQ(flagDuringQuit, true);
    EXPECT_FALSE(HelpActions::relaunchRequested);
    // Relaunching does not count as finishing: the key is still absent, just as after later.
    EXPECT_FALSE(defaults->contains("onboardingCompleted"));
}

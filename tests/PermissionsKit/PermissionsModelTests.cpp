/*
 * Checks the permission values and the model that caches their statuses, using a fake provider
 * that counts status calls and can hold a request open. The model reads the provider when it is
 * built and again on refresh, and signals only when a stored status changes. A request is a
 * coroutine that stores its one answer once the provider gives it. The provider's behaviour has to
 * be set up before the step that uses it: statuses before the model is built or refreshed, answers
 * and waiting before the request.
 */
#include "PermissionsKit/PermissionsModel.h"
#include "Platform/Async/Run.h"
#include "Platform/Session/FakePermissionProvider.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<FakePermissionProvider> providerWith(PermissionStatus screen, PermissionStatus others)
{
    // Shared, because the test goes on steering the provider after the model has it, in one case
    // even after the model is gone.
    auto provider = std::make_shared<FakePermissionProvider>();
    for (Permission permission : Permission::allCases())
        provider->setStatus(permission, permission == Permission::screenRecording ? screen : others);
    return provider;
}

// A coroutine lambda's captures die with the closure at the end of the statement: pass everything as parameters.
QCoro::Task<> requestAndMark(PermissionsModel* model, Permission permission, bool* finished)
{
    // A QCoro task starts running when called, so the request is already under way when
    // requestAndMark() first returns. The flag is set only after the answer has come through.
    co_await model->request(permission);
    *finished = true;
}

} // namespace

TEST(Permission, RawValuesAndSettingsLinks)
{
    const QString prefix = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");
    const std::pair<Permission, const char*> cases[] = {
        { Permission::screenRecording, "ScreenCapture" },
        { Permission::microphone, "Microphone" },
        { Permission::accessibility, "Accessibility" },
        { Permission::pasteboard, "Pasteboard" },
    };
    QStringList raw;
    for (const auto& [permission, pane] : cases) {
        raw << permission.rawValue();
        EXPECT_EQ(Permission::fromRawValue(permission.rawValue()), permission);
        EXPECT_EQ(permission.settingsURL().toString(), prefix + "Privacy_" + pane);
        EXPECT_TRUE(permission.settingsURL().isValid());
    }
    // Pins the exact spellings and their order; the loop above only shows that the values convert
    // there and back.
    EXPECT_EQ(raw, (QStringList { "screenRecording", "microphone", "accessibility", "pasteboard" }));
    EXPECT_EQ(Permission::allCases().size(), 4);
    EXPECT_EQ(Permission::allCases().first(), Permission::screenRecording);
    EXPECT_FALSE(Permission::fromRawValue(QStringLiteral("camera")));
    // Differs from a valid value only in its first letter: the lookup is case-sensitive.
    EXPECT_FALSE(Permission::fromRawValue(QStringLiteral("ScreenRecording")));

    // Of the five statuses only `granted` counts; being asked each time does not.
    for (auto status : { PermissionStatus::notGranted, PermissionStatus::denied, PermissionStatus::notDetermined,
             PermissionStatus::askEachTime })
        EXPECT_FALSE(PermissionStatus(status).isGranted());
    EXPECT_TRUE(PermissionStatus(PermissionStatus::granted).isGranted());
}

TEST(PermissionsModel, KnowsAllFourStatesFromTheStart)
{
    // The rows set the screen status against the others, so a model that looked at the wrong
    // permission would fail in both directions: only screen recording is required.
    struct Case {
        PermissionStatus screen, others;
        bool required;
    };
    const Case cases[] = {
        { PermissionStatus::granted, PermissionStatus::notGranted, true },
        { PermissionStatus::granted, PermissionStatus::denied, true },
        { PermissionStatus::notGranted, PermissionStatus::granted, false },
        { PermissionStatus::notDetermined, PermissionStatus::granted, false },
        { PermissionStatus::askEachTime, PermissionStatus::granted, false },
    };
    for (const Case& c : cases) {
        auto provider = providerWith(c.screen, c.others);
        PermissionsModel model(provider);
        // One call for each permission, made by the constructor. The lookups below read the
        // model's own copy.
        EXPECT_EQ(provider->statusCalls(), 4);
        EXPECT_EQ(model.statuses().size(), 4);
        EXPECT_EQ(model.status(Permission::screenRecording), c.screen);
        EXPECT_EQ(model.status(Permission::accessibility), c.others);
        EXPECT_EQ(model.requiredPermissionsGranted(), c.required);
    }
}

TEST(PermissionsModel, RefreshSignalsOnlyRealChanges)
{
    auto provider = providerWith(PermissionStatus::notGranted, PermissionStatus::granted);
    PermissionsModel model(provider);
    // Attached after construction, so the count starts at zero whatever the first reading did.
    QSignalSpy changed(&model, &PermissionsModel::statusesChanged);

    model.refresh();
    EXPECT_EQ(changed.count(), 0);
    // Four calls from construction and four from the refresh: the provider is asked again even
    // when nothing turns out to have changed.
    EXPECT_EQ(provider->statusCalls(), 8);

    // The user granted screen recording in the settings and came back.
    provider->setStatus(Permission::screenRecording, PermissionStatus::granted);
    model.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model.requiredPermissionsGranted());
    model.refresh();
    EXPECT_EQ(changed.count(), 1);
}

TEST(PermissionsModel, RequestWaitsForTheAnswerAndStoresOnlyIt)
{
    auto provider = providerWith(PermissionStatus::granted, PermissionStatus::notDetermined);
    PermissionsModel model(provider);
    QSignalSpy changed(&model, &PermissionsModel::statusesChanged);

    provider->setRequestWaits(Permission::microphone, true);
    bool finished = false;
    auto pending = requestAndMark(&model, Permission::microphone, &finished);
    // Turns the event loop so that a request finishing too early would show up here.
    TestEnvironment::processEvents(20);
    EXPECT_FALSE(finished);
    EXPECT_EQ(model.status(Permission::microphone), PermissionStatus::notDetermined);

    // The pasteboard changes meanwhile, but a request stores only its own answer.
    provider->setStatus(Permission::pasteboard, PermissionStatus::askEachTime);
    provider->answer(Permission::microphone, PermissionStatus::granted);
    // waitFor() takes over the task, hence the move, and returns once the coroutine has run to its
    // end.
    Async::waitFor(std::move(pending));
    EXPECT_TRUE(finished);
    EXPECT_EQ(model.status(Permission::microphone), PermissionStatus::granted);
    // The provider already says askEachTime; only a refresh would bring that into the model.
    EXPECT_EQ(model.status(Permission::pasteboard), PermissionStatus::notDetermined);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(provider->requests(), QList<Permission> { Permission::microphone });

    // A request whose answer is what the model already knows changes nothing.
    Async::waitFor(model.request(Permission::screenRecording));
    EXPECT_EQ(changed.count(), 1);

    // This permission isn't set to wait, so the request gets the prepared answer without a call to
    // answer().
    provider->setRequestAnswer(Permission::accessibility, PermissionStatus::denied);
    Async::waitFor(model.request(Permission::accessibility));
    EXPECT_EQ(model.status(Permission::accessibility), PermissionStatus::denied);
    EXPECT_EQ(changed.count(), 2);
}

TEST(PermissionsModel, AnswerAfterTheModelIsGoneIsDropped)
{
    auto provider = providerWith(PermissionStatus::granted, PermissionStatus::notDetermined);
    auto model = std::make_unique<PermissionsModel>(provider);
    provider->setRequestWaits(Permission::microphone, true);
    bool finished = false;
    auto pending = requestAndMark(model.get(), Permission::microphone, &finished);
    // The model goes while its request is still waiting. The coroutine resumes afterwards and
    // touches only `finished`, which lives in the test, so the await must complete without the
    // model.
    model.reset();
    provider->answer(Permission::microphone, PermissionStatus::granted);
    Async::waitFor(std::move(pending));
    EXPECT_TRUE(finished);
}

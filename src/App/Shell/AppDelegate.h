#pragma once

#include "App/Menu/MenuBarAppearance.h"
#include "HotkeysKit/HotkeyAction.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class AppEnvironment;


/// Runs the launch sequence, holds shortcuts, capture and the clipboard history back until the terms of use are
/// accepted, starts the services once, answers files handed to the app, decides whether and when the app may
/// quit, and does the last work at termination (including the optional relaunch). GUI thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, cancel, later };

    explicit AppDelegate(std::unique_ptr<AppEnvironment> environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    AppEnvironment& environment() { return *m_environment; }
    MenuBarAppearance menuAppearance;
    bool servicesStarted() const { return m_servicesStarted; }

    void applicationDidFinishLaunching();
    void startServices();
    void openUrls(const QList<QUrl>& urls);
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    /// The app came to the front.
    void applicationDidBecomeActive();
    void relaunchIfRequested();

    /// Turns one shortcut action into one call on a service.
    static void performHotkeyAction(HotkeyAction action, AppEnvironment& environment);

    /// Asks whether to quit with unsaved editors; true for "Quit Anyway". Replaceable for tests.
    std::function<bool()> confirmQuitWithUnsavedChanges;
    /// Brings the app to the front. Replaceable for tests.
    std::function<void()> activate;
    /// Builds the settings window once and draws it where nobody sees it, then drops it (the launch warm-up).
    /// Replaceable; nothing when unset.
    std::function<void()> warmUpSettings;
    /// The shell that waits for this process to end and starts the app again.
    QString relaunchShell = QStringLiteral("/bin/sh");

Q_SIGNALS:
    /// The deferred answer after TerminateReply::later.
    void replyToApplicationShouldTerminate(bool terminate);

private:
    static QCoro::Task<> prepareForQuit(QPointer<AppDelegate> self, AppEnvironment* env);
    void scheduleWarmUps();
    void warmUpNext();

    std::unique_ptr<AppEnvironment> m_environment;
    bool m_servicesStarted = false;
    QList<std::function<void()>> m_warmUps;
};

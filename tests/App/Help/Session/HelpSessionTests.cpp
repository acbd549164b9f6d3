// The welcome window and the problem report as a user meets them: the app started by the README's run command in
// the test session's desktop, the screen read back with our own text recognition.
#include "support/AppSession.h"
#include "support/ScreenText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <gtest/gtest.h>

using namespace AppSession;

namespace {

const ScreenText::Reading windowText { TextRecognizer::defaultLanguages(), 1.0 };

int count(const std::vector<TextLine>& lines, const QString& word)
{
    int n = 0;
    for (const TextLine& line : lines)
        n += line.text.count(word);
    return n;
}

QString joined(const std::vector<TextLine>& lines, const QString& separator)
{
    QStringList read;
    for (const TextLine& line : lines)
        read.append(line.text);
    return read.join(separator);
}

/// A user with a stand-in mail program that keeps what it was given.
User mailingUser(const QString& name)
{
    const User user(name);
    QDir().mkpath(user.home + "/bin");
    QFile mailer(user.home + "/bin/xdg-email");
    mailer.open(QIODevice::WriteOnly);
    mailer.write("#!/bin/sh\nprintf '%s\\n' \"$#\" > \"$HOME/mail-count\"\nprintf '%s' \"$1\" > \"$HOME/mail-url\"\n");
    mailer.close();
    mailer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return user;
}

/// Starts the app for `user` in English, with the stand-in mail program first in the path.
void start(const User& user, QProcess& app, const QProcessEnvironment& extra = {})
{
    QProcessEnvironment environment = user.environment(extra);
    environment.insert("PATH", user.home + "/bin:" + environment.value("PATH"));
    environment.remove("LC_ALL");
    environment.insert("LANG", "en_US.UTF-8");
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start("bash", { runScript() });
}

std::optional<bool> storedCompleted(const User& user) { return user.defaults().boolean("onboardingCompleted"); }

/// Ends the app as its user would: asked to, then made to.
void stop(QProcess& app)
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    if (!app.waitForFinished(20000))
        AppSession::kill(app);
}

} // namespace

TEST(HelpSession, WelcomeWindowShowsEveryPermissionGrantedAndContinueEndsOnboardingForGood)
{
    const User user = mailingUser("first");
    Desktop screen;
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    // A title bar of the window manager's, too, starts with the window's title: the window itself is wider.
    auto named = [&](const QString& title) {
        return screen.find([&](const FoundWindow& w) { return w.name.startsWith(title) && w.frame.width() > 50; });
    };
    {
        QProcess app;
        start(user, app);
        auto end = qScopeGuard([&] { stop(app); });
        ASSERT_TRUE(screen.waitForTray()) << "no tray icon";
        const auto terms = waitFor(20000, [&] { return named("Terms of Use"); });
        ASSERT_TRUE(terms) << "no terms window";
        screen.click(terms->frame.center());
        for (const quint32 key : { Key::tab, Key::space, Key::tab, Key::space, Key::enter })
            keys.tapKeysym(key);

        const auto welcome = waitFor(30000, [&] { return named("Welcome to Vantorelle"); });
        ASSERT_TRUE(welcome) << "no welcome window after the terms";
        // Every permission of this session is there: four rows read "Granted".
        std::vector<TextLine> lines;
        const bool fourGranted = bool(waitFor(30000, [&]() -> std::optional<bool> {
            lines = ScreenText::readLines(named("Welcome to Vantorelle").value_or(*welcome).frame, windowText);
            return count(lines, "Granted") == 4 ? std::optional<bool>(true) : std::nullopt;
        }));
        ASSERT_TRUE(fourGranted) << joined(lines, " | ").toStdString();

        // Continue, in the window's bottom-right corner inside its 28 px margin: its light words on the accent fill
        // are not read beside Later's dark ones.
        const QRect window = named("Welcome to Vantorelle").value_or(*welcome).frame;
        screen.click(QPoint(window.right() - 28 - 20, window.bottom() - 28 - 10));
        ASSERT_TRUE(waitFor(20000, [&] { return storedCompleted(user); })) << "Continue stored nothing";
        EXPECT_TRUE(waitFor(20000, [&]() -> std::optional<bool> {
            return named("Welcome to Vantorelle") ? std::nullopt : std::optional<bool>(true);
        }));
    }
    // The next launch shows no welcome window.
    QProcess again;
    start(user, again);
    auto end = qScopeGuard([&] { stop(again); });
    ASSERT_TRUE(screen.waitForTray());
    TestEnvironment::processEvents(3000);
    EXPECT_FALSE(named("Welcome to Vantorelle"));
    EXPECT_FALSE(named("Terms of Use"));
}

TEST(HelpSession, WithoutASoundServerTheMicrophoneOffersItsButtonAndTheReportMailsTheSummary)
{
    const User user = mailingUser("nosound");
    const QString& home = user.home;
    {
        // A user who accepted the terms but never finished the welcome window.
        Defaults::UserDefaults defaults = user.defaults();
        defaults.set("termsAcceptedVersion", "2026-11-19.2");
        defaults.set("termsAcceptedAt", QDateTime::currentDateTimeUtc());
    }
    QProcessEnvironment extra;
    extra.insert("PULSE_SERVER", "unix:" + home + "/runtime/no-such-server");
    Desktop screen;
    Input::KeySynthesizer keys;
    auto named = [&](const QString& title) {
        return screen.find([&](const FoundWindow& w) { return w.name.startsWith(title) && w.frame.width() > 50; });
    };
    QProcess app;
    start(user, app, extra);
    auto end = qScopeGuard([&] { stop(app); });
    ASSERT_TRUE(screen.waitForTray());
    const auto welcome = waitFor(30000, [&] { return named("Welcome to Vantorelle"); });
    ASSERT_TRUE(welcome) << "no welcome window";
    std::vector<TextLine> lines;
    const bool micButton = bool(waitFor(30000, [&]() -> std::optional<bool> {
        lines = ScreenText::readLines(welcome->frame, windowText);
        return count(lines, "Granted") == 3 && count(lines, "Open Settings") == 1 ? std::optional<bool>(true) : std::nullopt;
    }));
    ASSERT_TRUE(micButton) << joined(lines, " | ").toStdString();

    // Help › Report a Problem… from the tray menu, found by their labels.
    auto menuItem = [&](const FoundWindow& menu, const QString& label) -> std::optional<QPoint> {
        return waitFor(20000, [&]() -> std::optional<QPoint> {
            // The item's image before its title may be read as a stray character or two.
            const QRegularExpression title(QStringLiteral("^\\W{0,3}\\w?\\W{0,2}") + QRegularExpression::escape(label));
            for (const TextLine& line : ScreenText::readLines(menu.frame, windowText))
                if (title.match(line.text.trimmed()).hasMatch())
                    return line.frame.toAlignedRect().center();
            return std::nullopt;
        });
    };
    TrayMenu trayMenu(screen, keys);
    const auto menu = trayMenu.open();
    ASSERT_TRUE(menu) << "no tray menu";
    const auto help = menuItem(*menu, "Help");
    ASSERT_TRUE(help) << "no Help item in the tray menu";
    screen.click(*help);
    const auto submenu = waitFor(20000, [&]() -> std::optional<FoundWindow> {
        for (const FoundWindow& w : screen.popups(100))
            if (w.id != menu->id && w.frame.height() >= 40)
                return w;
        return std::nullopt;
    });
    ASSERT_TRUE(submenu) << "no Help submenu";
    const auto report = menuItem(*submenu, "Report a Problem");
    ASSERT_TRUE(report) << "no Report a Problem item";
    screen.click(*report);

    const auto alert = waitFor(30000, [&] { return named("Report a Problem"); });
    ASSERT_TRUE(alert) << "no report alert";
    const auto summary = waitFor(30000, [&]() -> std::optional<QString> {
        const QString text = joined(ScreenText::readLines(alert->frame, windowText), "\n");
        return text.contains("not granted") ? std::optional<QString>(text) : std::nullopt;
    });
    ASSERT_TRUE(summary) << "the summary does not say the microphone is not granted";
    screen.click(alert->frame.topLeft() + QPoint(20, 20));
    keys.tapKeysym(0xff0d); // Return: Write Email

    const auto url = waitFor(30000, [&]() -> std::optional<QString> {
        QFile file(home + "/mail-url");
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    });
    ASSERT_TRUE(url) << "the mail program was not started";
    QFile countFile(home + "/mail-count");
    ASSERT_TRUE(countFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(countFile.readAll().trimmed(), "1");
    ASSERT_TRUE(url->startsWith("mailto:support@zelvix.com?subject=")) << url->toStdString();
    const QString query = url->section('?', 1);
    EXPECT_TRUE(QUrl::fromPercentEncoding(query.section('&', 0, 0).section('=', 1).toLatin1()).startsWith("Problem with Vantorelle "));
    const QString body = QUrl::fromPercentEncoding(query.section('&', 1).section('=', 1).toLatin1());
    EXPECT_TRUE(body.startsWith("What happened, and what were you doing just before?\n\n\n\nVantorelle ")) << body.toStdString();
    EXPECT_TRUE(body.contains("\nMicrophone: not granted\n")) << body.toStdString();
    EXPECT_TRUE(body.endsWith("\nDiagnostics (paste them here with Ctrl+V):\n")) << body.toStdString();
    // The log is on the clipboard, under its header line.
    const QByteArray clipboard = TestEnvironment::runClipboardProbe({ "read", "text/plain" });
    EXPECT_TRUE(clipboard.startsWith("Vantorelle ")) << clipboard.left(200).toStdString();
    EXPECT_TRUE(clipboard.contains("Terms of use")) << clipboard.left(400).toStdString();
}

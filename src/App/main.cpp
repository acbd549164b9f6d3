#include "App/Common/AppStyle.h"
#include "App/Common/WindowStacking.h"
#include "App/Shell/AppDelegate.h"
#include "App/Shell/AppEnvironment.h"
#include "App/Shell/CommandLine.h"
#include "App/Shell/SingleInstance.h"
#include "App/Shell/UnixSignals.h"
#include "App/Shell/VantorelleApp.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/AppLanguage.h"
#include "CoreKit/Log.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Memory/FreedMemory.h"
#include "Platform/Session/DisplayConnection.h"
#include "translations/Translations.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

/// Prints what the command line asked for instead of starting: no display, no running instance, no settings read.
/// Texts follow the terminal's language.
int answerCommandLine(const CommandLine::Request& request, int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (request.action != CommandLine::Action::version)
        Translations::install(AppLanguage::system);
    const CommandLine::Answer answer
        = CommandLine::answer(request, QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
    std::fputs(answer.text.toLocal8Bit().constData(), answer.toStandardError ? stderr : stdout);
    return answer.exitStatus;
}

} // namespace

int main(int argc, char* argv[])
{
    Memory::shareOneHeap();
    // Every byte of a file's name is kept: one that is not UTF-8 would otherwise turn into U+FFFD and name no file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(Files::decodeName(argv[i]));
    const CommandLine::Request request = CommandLine::parse(arguments);
    if (request.action != CommandLine::Action::run)
        return answerCommandLine(request, argc, argv);

    // The app reads the screen and grabs keys through X11; under Wayland it runs on XWayland when there is one.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "xcb") {
        QString reason;
        if (!Session::canOpenX11Display(&reason)) {
            std::fprintf(stderr, "vantorelle: no X11 display (%s); Vantorelle needs an X11 desktop session.\n",
                qPrintable(reason));
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::bundleIdentifier());
    QApplication::setApplicationDisplayName(AppInfo::displayName());
    QApplication::setApplicationVersion(AppInfo::versionText());
    QApplication::setDesktopFileName(AppInfo::bundleIdentifier());
    QApplication::setQuitOnLastWindowClosed(false);
    AppStyle::install();
    WindowStacking stacking;
    app.installEventFilter(&stacking);

    // A second start hands its files to the running instance and ends.
    SingleInstance instance;
    const QStringList files = SingleInstance::fileArguments(request.files, Files::currentDirectory());
    if (const auto exitCode = instance.start(files))
        return *exitCode;

    auto& defaults = Defaults::UserDefaults::standard();
    Translations::install(AppLanguage::current(defaults, defaults.domain()));

    AppDelegate delegate(std::make_unique<AppEnvironment>(AppPlatform::system()));
    VantorelleApp shell(delegate);

    QObject::connect(&instance, &SingleInstance::filesReceived, &delegate, [&delegate, &shell](const QStringList& urls) {
        QList<QUrl> list;
        for (const QString& url : urls)
            list.append(QUrl(url));
        if (!list.isEmpty())
            delegate.openUrls(list);
        else
            shell.reopen();
    });

    UnixSignals unixSignals;
    auto ending = std::make_shared<bool>(false);
    QObject::connect(&unixSignals, &UnixSignals::quitRequested, &app, [&delegate, ending](int) {
        // A signal asks for the end now: the last work of termination runs, no question is asked.
        auto end = [&delegate]() {
            delegate.applicationWillTerminate();
            QApplication::quit();
        };
        RecordingCoordinator& recording = delegate.environment().recording();
        if (*ending || recording.state() == RecordingCoordinator::State::idle) {
            end();
            return;
        }
        // A running recording is stopped by "quitting" and its video moved into the capture folder first; a second
        // signal, or a finish that takes too long, ends the app at once.
        *ending = true;
        auto once = std::make_shared<bool>(false);
        auto endOnce = [end, once]() {
            if (!std::exchange(*once, true))
                end();
        };
        QTimer::singleShot(std::chrono::seconds(20), qApp, endOnce);
        Async::spawn(Log::app(), QStringLiteral("Quit after a signal"),
            [](RecordingCoordinator* recording, std::function<void()> endOnce) -> QCoro::Task<> {
                auto stopping = recording->prepareForQuit();
                co_await stopping;
                endOnce();
            }(&recording, endOnce));
    });

    shell.launch();
    if (!files.isEmpty()) {
        QList<QUrl> list;
        for (const QString& url : files)
            list.append(QUrl(url));
        delegate.openUrls(list);
    }
    return app.exec();
}

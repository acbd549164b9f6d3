#include "App/UnixSignals.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/AppLanguage.h"
#include "CoreKit/Log.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Session/DisplayConnection.h"
#include "translations/Translations.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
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

    auto& defaults = Defaults::UserDefaults::standard();
    Translations::install(AppLanguage::current(defaults, defaults.domain()));

    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::quitRequested, &app, [](int) { QApplication::quit(); });

    Log::app().notice(QStringLiteral("Launched %1 %2").arg(AppInfo::displayName(), AppInfo::versionText()));
    return app.exec();
}

/*
 * Supplies the translated words, web addresses and shared quit flags that other help code uses.
 * Both page openers end in `openPage`, which hands the address to the desktop and logs a refusal.
 */
#include "App/Help/HelpActions.h"

#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Defaults/UserDefaults.h"
#include "translations/Translations.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace HelpActions {

bool quittingFromCommand = false;
bool relaunchRequested = false;

namespace {

void openPage(const QUrl& url, const char* what)
{
    if (!QDesktopServices::openUrl(url))
        Log::app().error(QStringLiteral("%1: couldn't open %2 in the browser").arg(QLatin1String(what), url.toString()));
}

} // namespace

QString helpText(const char* text, const char* context)
{
    // Gives back `text` itself when no translation is found, so the English source words are the
    // fallback.
    return QCoreApplication::translate(context, text);
}

QString siteBaseUrl()
{
    return QStringLiteral("https://vantorelle.zelvix.com");
}

void openSitePage(const QString& italianPath, const QString& englishPath)
{
    // Every interface language other than Italian gets the English page.
    const bool italian = Translations::current() == QLatin1String("it");
    openPage(QUrl(siteBaseUrl() + (italian ? italianPath : englishPath)), "Site page");
}

QString tipPageUrl()
{
    return QStringLiteral("https://ko-fi.com/zelvix");
}

void openTipPage()
{
    // Stored before the page is opened, so the version counts as done even if the browser fails to
    // start.
    Defaults::UserDefaults::standard().set(QStringLiteral("tipPageOpenedVersion"), AppInfo::versionText());
    static const QUrl url(tipPageUrl());
    openPage(url, "Tip page");
}

} // namespace HelpActions

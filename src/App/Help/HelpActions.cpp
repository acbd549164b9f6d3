#include "App/Help/HelpActions.h"

#include "App/Shell/DiagnosticsModel.h"
#include "CoreKit/AppInfo.h"
#include "CoreKit/Log.h"
#include "Platform/Defaults/UserDefaults.h"
#include "translations/Translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QUrlQuery>

namespace HelpActions {

bool quittingFromCommand = false;
bool relaunchRequested = false;

namespace {

const char* const supportAddress = "support@zelvix.com";

QString translate(const char* text)
{
    return QCoreApplication::translate("HelpActions", text);
}

bool interfaceIsItalian()
{
    return Translations::current() == QLatin1String("it");
}

} // namespace

QString siteBaseUrl()
{
    return QStringLiteral("https://vantorelle.zelvix.com");
}

void openSitePage(const QString& italianPath, const QString& englishPath)
{
    QDesktopServices::openUrl(QUrl(siteBaseUrl() + (interfaceIsItalian() ? italianPath : englishPath)));
}

void openTipPage()
{
    Defaults::UserDefaults::standard().set(QStringLiteral("tipPageOpenedVersion"), AppInfo::versionText());
    QDesktopServices::openUrl(QUrl(siteBaseUrl() + QStringLiteral("/tip")));
}

void showAboutPanel()
{
    QMessageBox::about(nullptr, translate("About Vantorelle"),
        QStringLiteral("<b>%1</b><br>%2<br><br>%3")
            .arg(AppInfo::displayName(), AppInfo::versionText(), translate("Screenshots, recordings and a clipboard history for your desktop.")));
}

void showTipPromptAtQuitIfNeeded()
{
    if (!quittingFromCommand)
        return;
    const auto opened = Defaults::UserDefaults::standard().string(QStringLiteral("tipPageOpenedVersion"));
    if (opened == AppInfo::versionText())
        return;
    // Stand-in: no prompt is shown yet, the quit goes on unasked.
    Log::app().info(QStringLiteral("Stand-in: tip prompt at quit, not shown"));
}

void reportProblem(DiagnosticsModel& diagnostics)
{
    QUrl mail(QStringLiteral("mailto:") + QLatin1String(supportAddress));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Vantorelle %1").arg(AppInfo::versionText()));
    mail.setQuery(query);
    diagnostics.copyLog();
    diagnostics.log(QStringLiteral("Report a Problem: email opened, log copied"));
    QDesktopServices::openUrl(mail);
}

} // namespace HelpActions

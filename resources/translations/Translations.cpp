#include "translations/Translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace Translations {

namespace {
QString installedLocalization = QStringLiteral("en");
}

QString current()
{
    return installedLocalization;
}

QStringList availableLocalizations()
{
    return {QStringLiteral("en"), QStringLiteral("it")};
}

namespace {
QTranslator* installed = nullptr;
}

QString install(AppLanguage choice)
{
    const QString localization
        = AppLanguage::resolvedLocalization(choice, AppLanguage::systemPreferredLanguages(), availableLocalizations())
              .value_or(QStringLiteral("en"));
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/vantorelle_%1.qm").arg(localization))) {
        delete translator;
        return QStringLiteral("en");
    }
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    installedLocalization = localization;
    return localization;
}

void uninstall()
{
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    installedLocalization = QStringLiteral("en");
}

} // namespace Translations

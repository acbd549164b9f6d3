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

QString install(AppLanguage choice)
{
    static QTranslator* installed = nullptr;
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

} // namespace Translations

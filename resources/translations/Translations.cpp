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
    // An installed copy beside the binary's share folder can be updated apart from the binary; the built-in one is
    // always there.
    const QString file = QStringLiteral("vantorelle_%1.qm").arg(localization);
    const QString installedCopy = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vantorelle/translations");
    if (!translator->load(file, installedCopy) && !translator->load(QStringLiteral(":/i18n/") + file)) {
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

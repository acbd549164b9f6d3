#include "translations/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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
/// Qt's own words (standard buttons, the file chooser) in the same language.
QTranslator* installedQt = nullptr;

void installQt(const QString& localization)
{
    if (installedQt) {
        QCoreApplication::removeTranslator(installedQt);
        delete installedQt;
        installedQt = nullptr;
    }
    // English is Qt's own language; the others come with the system's Qt translations, when they are installed.
    if (localization == QLatin1String("en"))
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_%1").arg(localization),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installedQt = translator;
}
} // namespace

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
        installQt(QStringLiteral("en"));
        return QStringLiteral("en");
    }
    installQt(localization);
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
    installQt(QStringLiteral("en"));
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    installedLocalization = QStringLiteral("en");
}

} // namespace Translations

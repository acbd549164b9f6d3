/*
 * Translates between the language choice, the stored language list and the localizations on offer.
 * apply stores a choice as a one-entry list, and current reads it back through fromLanguages;
 * anything it cannot interpret counts as system. For system, resolvedLocalization goes through the
 * caller's language list, which systemPreferredLanguages can supply from the environment.
 * Comparisons by language rest on languageCode.
 */
#include "CoreKit/AppLanguage.h"

#include "Platform/Defaults/UserDefaults.h"

namespace {

const QString appleLanguagesKey = QStringLiteral("AppleLanguages");

/// "it_IT.UTF-8@euro" → "it-IT"; "C" and "POSIX" carry no language.
QString localeToIdentifier(QString locale)
{
    locale = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX"))
        return QString();
    return locale.replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace

QString AppLanguage::rawValue() const
{
    switch (m_value) {
    case system: return QStringLiteral("system");
    case english: return QStringLiteral("en");
    case italian: return QStringLiteral("it");
    }
    return QStringLiteral("system");
}

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& raw)
{
    // The match is exact and case-sensitive: "EN" gives none.
    for (AppLanguage language : allCases()) {
        if (language.rawValue() == raw)
            return language;
    }
    return std::nullopt;
}

std::optional<QString> AppLanguage::nativeName() const
{
    switch (m_value) {
    case system: return std::nullopt;
    case english: return QStringLiteral("English");
    case italian: return QStringLiteral("Italiano");
    }
    return std::nullopt;
}

QString AppLanguage::languageCode(const QString& identifier)
{
    const QString cleaned = localeToIdentifier(identifier.trimmed());
    const QString code = cleaned.section(QLatin1Char('-'), 0, 0).toLower();
    for (QChar c : code) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return QString();
    }
    // Two or three letters pass, so "english" gives an empty code, as does an empty identifier,
    // which the loop lets through.
    return code.size() >= 2 && code.size() <= 3 ? code : QString();
}

AppLanguage AppLanguage::fromLanguages(const std::optional<QStringList>& languages)
{
    if (!languages || languages->isEmpty())
        return system;
    // Later entries are not consulted: "fr" followed by "it" gives system, not Italian.
    const QString code = languageCode(languages->first());
    if (code == QLatin1String("en"))
        return english;
    if (code == QLatin1String("it"))
        return italian;
    return system;
}

AppLanguage AppLanguage::current(const Defaults::UserDefaults& defaults, const QString& domainName)
{
    const auto domain = defaults.persistentDomain(domainName);
    if (!domain)
        return system;
    const QVariant value = domain->value(appleLanguagesKey);
    // The type must be exactly a variant list, which is why apply wraps its single text in one.
    if (value.typeId() != QMetaType::QVariantList)
        return system;
    QStringList languages;
    // One entry that is not text discards the whole list, even when the first entry is usable.
    for (const QVariant& entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString)
            return system;
        languages.append(entry.toString());
    }
    return fromLanguages(languages);
}

void AppLanguage::apply(AppLanguage choice, Defaults::UserDefaults& defaults)
{
    // system is stored as the absence of the value, which current reads back as system.
    if (choice == system)
        defaults.remove(appleLanguagesKey);
    else
        defaults.set(appleLanguagesKey, QVariantList{choice.rawValue()});
}

QStringList AppLanguage::systemPreferredLanguages()
{
    QStringList result;
    // Keeps the first position of a repeated identifier and drops empty ones, such as those made
    // from "C".
    auto add = [&](const QString& identifier) {
        if (!identifier.isEmpty() && !result.contains(identifier))
            result.append(identifier);
    };
    QString locale;
    // The first variable that is not empty decides: LC_ALL=C ends the search even when LANG names
    // Italian, and the result is then "en".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    const QString localeIdentifier = localeToIdentifier(locale);
    // gettext ignores LANGUAGE when the locale is C; so do we.
    if (!localeIdentifier.isEmpty()) {
        const QStringList fromLanguage = qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& entry : fromLanguage)
            add(localeToIdentifier(entry));
    }
    // The locale follows the LANGUAGE entries: LANGUAGE=it:en_GB with LANG=it_IT.UTF-8 gives it,
    // en-GB, it-IT.
    add(localeIdentifier);
    if (result.isEmpty())
        result.append(QStringLiteral("en"));
    return result;
}

std::optional<QString> AppLanguage::resolvedLocalization(
    AppLanguage choice, const QStringList& systemLanguages, const QStringList& available)
{
    if (available.isEmpty())
        return std::nullopt;
    // An explicit choice replaces the system list entirely, leaving one preference to try.
    const QStringList preferences = choice == system ? systemLanguages : QStringList{choice.rawValue()};
    for (const QString& preference : preferences) {
        // An exact identifier first, then the same language in any region.
        for (const QString& localization : available) {
            if (localization.compare(preference, Qt::CaseInsensitive) == 0)
                return localization;
        }
        // Runs before the next preference is tried, so "it-CH" takes an available "it" ahead of an
        // exact match for a later preference.
        const QString code = languageCode(preference);
        if (code.isEmpty())
            continue;
        for (const QString& localization : available) {
            if (languageCode(localization) == code)
                return localization;
        }
    }
    // Nothing matches: the development language, as the bundle machinery falls back.
    for (const QString& localization : available) {
        if (languageCode(localization) == QLatin1String("en"))
            return localization;
    }
    // The check at the top guarantees an entry here.
    return available.first();
}

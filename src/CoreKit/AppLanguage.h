#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Defaults {
class UserDefaults;
}

/// The interface language chosen in the settings: follow the system, English or Italian.
/// Stored as the app's own "AppleLanguages" value; it takes effect at the next launch.
class AppLanguage {
public:
    enum Value { system, english, italian };

    constexpr AppLanguage(Value value = system) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    static QList<AppLanguage> allCases() { return {system, english, italian}; }

    /// "system", "en", "it".
    QString rawValue() const;
    static std::optional<AppLanguage> fromRawValue(const QString& raw);
    /// "English", "Italiano"; none for system.
    std::optional<QString> nativeName() const;

    /// The choice that a language list stands for: only its first entry's language code counts.
    static AppLanguage fromLanguages(const std::optional<QStringList>& languages);

    /// The choice stored in the domain `domainName` of `defaults` (the app's own domain).
    static AppLanguage current(const Defaults::UserDefaults& defaults, const QString& domainName);
    /// Writes (English, Italian) or removes (system) the app's own "AppleLanguages" value.
    static void apply(AppLanguage choice, Defaults::UserDefaults& defaults);

    /// The user's language list as the session gives it: LANGUAGE, then LC_ALL, LC_MESSAGES or LANG,
    /// as BCP 47 identifiers ("it-IT"). Never empty: "en" when nothing is set.
    static QStringList systemPreferredLanguages();

    /// The localization the app would pick from `available` for this choice.
    static std::optional<QString> resolvedLocalization(
        AppLanguage choice, const QStringList& systemLanguages, const QStringList& available);

    /// The language code of an identifier: "it-IT", "it_IT.UTF-8", "it" all give "it"; empty when there is none.
    static QString languageCode(const QString& identifier);

private:
    Value m_value;
};

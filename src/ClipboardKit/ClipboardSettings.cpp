#include "ClipboardKit/ClipboardSettings.h"

#include "CoreKit/JsonFields.h"
#include "CoreKit/RawValueCases.h"

namespace {

const auto& clipboardFields()
{
    using namespace JsonFields;
    using S = ClipboardSettings;
    static const auto table = std::make_tuple(field("isEnabled", &S::isEnabled, Boolean {}),
        field("maximumEntries", &S::maximumEntries, ClampedInteger { S::entryRange }),
        field("retention", &S::retention, RawCase<ClipboardRetention> {}),
        field("limitsSpace", &S::limitsSpace, Boolean {}), field("quota", &S::quota, RawCase<ClipboardQuota> {}),
        field("excludedApps", &S::excludedApps, StringList {}),
        field("pausedUntil", &S::pausedUntil,
            optional(custom([](ClipboardDate date) { return date.secondsSinceReferenceDate; },
                [](const QJsonValue& value) {
                    return value.isDouble() ? std::optional(ClipboardDate { value.toDouble() }) : std::nullopt;
                }))),
        field("menuEntryCount", &S::menuEntryCount, ClampedInteger { S::menuEntryRange }));
    return table;
}

} // namespace

std::optional<ClipboardRetention> ClipboardRetention::fromRawValue(qint64 raw)
{
    return caseWithRawValue(allCases(), raw);
}

std::optional<double> ClipboardRetention::maximumAge() const
{
    if (m_value == forever)
        return std::nullopt;
    return double(m_value) * 86400.0;
}

std::optional<ClipboardQuota> ClipboardQuota::fromRawValue(qint64 raw)
{
    return caseWithRawValue(allCases(), raw);
}

QStringList ClipboardSettings::defaultExcludedApps()
{
    // The front app is known by the desktop entry it was started from (or one named after its window class), so
    // these are the entries' file names: those Debian's password managers and keyring tools install, then the
    // entries of the vendors' own packages and Flatpaks of the managers Debian doesn't carry.
    return {
        QStringLiteral("org.keepassxc.KeePassXC"),
        QStringLiteral("keepass2"),
        QStringLiteral("org.gnome.World.Secrets"),
        QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("qtpass"),
        QStringLiteral("pwsafe"),
        QStringLiteral("password-gorilla"),
        QStringLiteral("bitwarden"),
        QStringLiteral("com.bitwarden.desktop"),
        QStringLiteral("proton-pass"),
        QStringLiteral("me.proton.Pass"),
        QStringLiteral("1password"),
    };
}

QByteArray ClipboardSettings::encoded() const
{
    return JsonFields::encoded(*this, clipboardFields());
}

std::optional<ClipboardSettings> ClipboardSettings::decoded(const QByteArray& bytes)
{
    return JsonFields::decoded<ClipboardSettings>(bytes, clipboardFields());
}

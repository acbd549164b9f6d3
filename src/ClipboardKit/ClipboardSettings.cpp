#include "ClipboardKit/ClipboardSettings.h"

#include "ClipboardKit/ClipboardJson.h"
#include "CoreKit/RawValueCases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kIsEnabled = QStringLiteral("isEnabled");
const QString kMaximumEntries = QStringLiteral("maximumEntries");
const QString kRetention = QStringLiteral("retention");
const QString kLimitsSpace = QStringLiteral("limitsSpace");
const QString kQuota = QStringLiteral("quota");
const QString kExcludedApps = QStringLiteral("excludedApps");
const QString kPausedUntil = QStringLiteral("pausedUntil");
const QString kMenuEntryCount = QStringLiteral("menuEntryCount");

std::optional<QStringList> strings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

using ClipboardJson::wholeNumber;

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
    return {
        QStringLiteral("com.apple.Passwords"),
        QStringLiteral("com.apple.keychainaccess"),
        QStringLiteral("me.proton.pass.electron"),
        QStringLiteral("org.keepassxc.KeePassXC"),
        QStringLiteral("keepass2"),
        QStringLiteral("org.gnome.World.Secrets"),
        QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("qtpass"),
        QStringLiteral("pwsafe"),
        QStringLiteral("password-gorilla"),
    };
}

QByteArray ClipboardSettings::encode() const
{
    QJsonObject json;
    json.insert(kIsEnabled, isEnabled);
    json.insert(kMaximumEntries, maximumEntries);
    json.insert(kRetention, retention.rawValue());
    json.insert(kLimitsSpace, limitsSpace);
    json.insert(kQuota, quota.rawValue());
    json.insert(kExcludedApps, QJsonArray::fromStringList(excludedApps));
    if (pausedUntil)
        json.insert(kPausedUntil, pausedUntil->secondsSinceReferenceDate);
    json.insert(kMenuEntryCount, menuEntryCount);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

ClipboardSettings ClipboardSettings::decode(const QByteArray& bytes)
{
    ClipboardSettings settings;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return settings;
    const QJsonObject json = document.object();

    if (const QJsonValue value = json.value(kIsEnabled); value.isBool())
        settings.isEnabled = value.toBool();
    if (const auto value = wholeNumber(json.value(kMaximumEntries)))
        settings.maximumEntries = entryRange.clamped(*value);
    if (const auto raw = wholeNumber(json.value(kRetention)))
        settings.retention = ClipboardRetention::fromRawValue(*raw).value_or(settings.retention);
    if (const QJsonValue value = json.value(kLimitsSpace); value.isBool())
        settings.limitsSpace = value.toBool();
    if (const auto raw = wholeNumber(json.value(kQuota)))
        settings.quota = ClipboardQuota::fromRawValue(*raw).value_or(settings.quota);
    if (auto list = strings(json.value(kExcludedApps)))
        settings.excludedApps = std::move(*list);
    if (const QJsonValue value = json.value(kPausedUntil); value.isDouble())
        settings.pausedUntil = ClipboardDate { value.toDouble() };
    if (const auto value = wholeNumber(json.value(kMenuEntryCount)))
        settings.menuEntryCount = menuEntryRange.clamped(*value);
    return settings;
}

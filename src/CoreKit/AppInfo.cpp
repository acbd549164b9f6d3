/*
 * Builds the app's names, version text and folders from one map of compiled-in values. The forms
 * without arguments pass bundleInfo() to their overloads, which supply the fallbacks. Both folder
 * paths end in the bundle identifier, so changing it moves the data and runtime folders.
 */
#include "CoreKit/AppInfo.h"

#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"

namespace AppInfo {

namespace {

QString textValue(const QVariantMap& info, const char* key, const QString& fallback)
{
    const QVariant value = info.value(QLatin1String(key));
    // A missing key yields an invalid variant, which fails this test too; a number is not
    // converted to text.
    if (value.typeId() != QMetaType::QString)
        return fallback;
    return value.toString();
}

} // namespace

QVariantMap bundleInfo()
{
    return {
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral(VANTORELLE_BUNDLE_ID)},
        {QStringLiteral("CFBundleDisplayName"), QStringLiteral(VANTORELLE_DISPLAY_NAME)},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(VANTORELLE_SHORT_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(VANTORELLE_BUILD_NUMBER)},
    };
}

QString bundleIdentifier(const QVariantMap& info)
{
    // The empty fallback lets missing, non-text and empty identifiers share one test, so the paths
    // below never end in a bare slash.
    const QString id = textValue(info, "CFBundleIdentifier", QString());
    return id.isEmpty() ? QString::fromLatin1(fallbackBundleIdentifier) : id;
}

QString bundleIdentifier()
{
    // Computed once, on first use.
    static const QString id = bundleIdentifier(bundleInfo());
    return id;
}

QString displayName(const QVariantMap& info)
{
    return textValue(info, "CFBundleDisplayName", QString::fromLatin1(fallbackDisplayName));
}

QString displayName()
{
    return displayName(bundleInfo());
}

QString versionText(const QVariantMap& info)
{
    return textValue(info, "CFBundleShortVersionString", QStringLiteral("0.0.0")) + QStringLiteral(" (")
        + textValue(info, "CFBundleVersion", QStringLiteral("0")) + QStringLiteral(")");
}

QString versionText()
{
    return versionText(bundleInfo());
}

QString applicationSupportPath()
{
    return Files::xdgDataHome() + QLatin1Char('/') + bundleIdentifier();
}

QString runtimeDirectory()
{
    return Files::xdgRuntimeDir() + QLatin1Char('/') + bundleIdentifier();
}

QString applicationSupportDirectory()
{
    const QString dir = applicationSupportPath();
    // Mode 0700 keeps the folder to its owner.
    Files::makeDirectories(dir, 0700);
    return dir;
}

} // namespace AppInfo

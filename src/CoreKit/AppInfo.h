#pragma once

#include <QString>
#include <QVariantMap>

/// Who the app is. The Info values are compiled in by the build; the overloads taking an Info
/// dictionary exist so the fallbacks can be exercised.
namespace AppInfo {

inline constexpr const char* fallbackBundleIdentifier = "com.zelvix.vantorelle";
inline constexpr const char* fallbackDisplayName = "Vantorelle";

/// The compiled-in Info values: "CFBundleIdentifier", "CFBundleDisplayName", "CFBundleShortVersionString",
/// "CFBundleVersion".
QVariantMap bundleInfo();

QString bundleIdentifier();
QString bundleIdentifier(const QVariantMap& info);
QString displayName();
QString displayName(const QVariantMap& info);
/// "1.4.2 (57)"; missing or non-text values fall back to "0.0.0" and "0".
QString versionText();
QString versionText(const QVariantMap& info);

/// $XDG_DATA_HOME/<bundle id>/, created with its parents. Throws Files::FileError when it cannot be created.
QString applicationSupportDirectory();
/// The same folder's path, without touching the disk.
QString applicationSupportPath();
/// $XDG_RUNTIME_DIR/<bundle id>: the app's folder for sockets and temporary files (only the path).
QString runtimeDirectory();

} // namespace AppInfo

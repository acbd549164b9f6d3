/*
 * Maps the permission and status enums to fixed names and settings links, one switch per mapping.
 * fromRawValue has no table of its own: it walks allCases() and compares rawValue(), so a
 * permission absent from that list could be printed but not parsed back.
 */
#include "Platform/Session/Permission.h"

QString Permission::rawValue() const
{
    // Without a default branch, a compiler that checks enum switches can point out a new
    // enumerator that has no name here. A value outside the enum falls through to a null string.
    switch (m_value) {
    case screenRecording:
        return QStringLiteral("screenRecording");
    case microphone:
        return QStringLiteral("microphone");
    case accessibility:
        return QStringLiteral("accessibility");
    case pasteboard:
        return QStringLiteral("pasteboard");
    }
    return {};
}

std::optional<Permission> Permission::fromRawValue(const QString& raw)
{
    for (Permission permission : allCases()) {
        if (permission.rawValue() == raw)
            return permission;
    }
    return std::nullopt;
}

QUrl Permission::settingsURL() const
{
    static const QString prefix = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");
    switch (m_value) {
    case screenRecording:
        return QUrl(prefix + QStringLiteral("Privacy_ScreenCapture"));
    case microphone:
        return QUrl(prefix + QStringLiteral("Privacy_Microphone"));
    case accessibility:
        return QUrl(prefix + QStringLiteral("Privacy_Accessibility"));
    case pasteboard:
        return QUrl(prefix + QStringLiteral("Privacy_Pasteboard"));
    }
    return {};
}

QString PermissionStatus::name() const
{
    switch (m_value) {
    case granted:
        return QStringLiteral("granted");
    case notGranted:
        return QStringLiteral("notGranted");
    case denied:
        return QStringLiteral("denied");
    case notDetermined:
        return QStringLiteral("notDetermined");
    case askEachTime:
        return QStringLiteral("askEachTime");
    }
    return {};
}

#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

/// The four privacy permissions the app works with. On Linux: screen recording = the X11 display can be read
/// (never in a Wayland session), microphone = the PulseAudio server answers, accessibility = the X server offers
/// XTEST for synthesized input, pasteboard = always (X11 has no paste prompt).
class Permission {
public:
    enum Value { screenRecording, microphone, accessibility, pasteboard };

    constexpr Permission(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<Permission> allCases() { return { screenRecording, microphone, accessibility, pasteboard }; }

    /// The case name: "screenRecording", "microphone", "accessibility", "pasteboard". Also the identity.
    QString rawValue() const;
    QString id() const { return rawValue(); }
    /// The permission of a raw value; none for anything else.
    static std::optional<Permission> fromRawValue(const QString& raw);

    /// The settings link of the permission's pane, kept as the address the app's data and peers know
    /// ("x-apple.systempreferences:com.apple.preference.security?Privacy_…"). Opened through
    /// Session::openSystemSettings, which maps it to the desktop's own settings program.
    QUrl settingsURL() const;

private:
    Value m_value;
};

inline size_t qHash(Permission permission, size_t seed = 0)
{
    return ::qHash(static_cast<int>(Permission::Value(permission)), seed);
}

class PermissionStatus {
public:
    enum Value { granted, notGranted, denied, notDetermined, askEachTime };

    constexpr PermissionStatus(Value value = notDetermined)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    /// True only for granted.
    bool isGranted() const { return m_value == granted; }
    /// "granted", "notGranted", "denied", "notDetermined", "askEachTime" (for log lines).
    QString name() const;

private:
    Value m_value;
};

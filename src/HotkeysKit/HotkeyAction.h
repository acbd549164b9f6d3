#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

/// The ten things a global shortcut can do. No action has a default shortcut.
class HotkeyAction {
public:
    enum Value {
        captureArea,
        captureWindow,
        captureFullscreen,
        recordScreen,
        pauseRecording,
        scrollingCapture,
        recognizeText,
        captureAndPin,
        makePinsClickable,
        clipboardHistory,
    };

    constexpr HotkeyAction(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    /// All actions, in the order above.
    static const QList<HotkeyAction>& allCases();

    /// The case name ("captureArea").
    QString rawValue() const;
    static std::optional<HotkeyAction> fromRawValue(const QString& raw);
    /// Identifiable by its raw value.
    QString id() const { return rawValue(); }

    /// The name of the action's shortcut in the shortcut store: "hotkey_" and the raw value.
    QString shortcutName() const;

private:
    Value m_value;
};

inline size_t qHash(HotkeyAction action, size_t seed = 0)
{
    return qHash(int(HotkeyAction::Value(action)), seed);
}

template <> struct std::hash<HotkeyAction> {
    size_t operator()(HotkeyAction action) const noexcept { return std::hash<int>()(int(HotkeyAction::Value(action))); }
};

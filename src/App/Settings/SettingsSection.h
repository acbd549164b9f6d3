#pragma once

#include <QList>
#include <QString>

#include <optional>

/// The six sections of the settings sidebar, in sidebar order. Identified by the raw value.
class SettingsSection {
public:
    enum Value { general, capture, recording, clipboard, shortcuts, permissions };

    constexpr SettingsSection(Value value)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static const QList<SettingsSection>& allCases();
    /// Exactly the six raw values give a section.
    static std::optional<SettingsSection> fromRawValue(const QString& raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    /// Looked up in the interface language each time.
    QString title() const;
    QString subtitle() const;
    /// The freedesktop icon name shown beside the title.
    QString symbolName() const;

private:
    Value m_value;
};

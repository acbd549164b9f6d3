/*
 * Describes the settings sections through one static table of raw value, title, subtitle and
 * symbol name. The accessors find their row by using the enum value as an index, so the table has
 * to keep the order of `SettingsSection::Value`. Titles and subtitles are translated on each call,
 * while raw values and symbol names are returned as written.
 */
#include "App/Settings/SettingsSection.h"

#include <QCoreApplication>

namespace {

struct SectionRow {
    const char* raw;
    const char* title;
    const char* subtitle;
    const char* symbol;
};

const SectionRow& row(SettingsSection::Value value)
{
    // QT_TRANSLATE_NOOP only marks a text for extraction and leaves the English literal in the
    // table. The lookup happens in `title` and `subtitle`, which must name the same context, so a
    // language change after the table is built still takes effect.
    static const SectionRow rows[] = {
        { "general", QT_TRANSLATE_NOOP("SettingsSection", "General"),
            QT_TRANSLATE_NOOP("SettingsSection", "Language, startup, updates and application information."),
            "gearshape" },
        { "capture", QT_TRANSLATE_NOOP("SettingsSection", "Capture"),
            QT_TRANSLATE_NOOP("SettingsSection", "Choose what happens after a capture and where it is saved."),
            "camera.viewfinder" },
        { "recording", QT_TRANSLATE_NOOP("SettingsSection", "Recording"),
            QT_TRANSLATE_NOOP("SettingsSection", "Countdown, video appearance and saving."), "record.circle" },
        { "clipboard", QT_TRANSLATE_NOOP("SettingsSection", "Clipboard"),
            QT_TRANSLATE_NOOP("SettingsSection", "History, storage limits and excluded apps."), "doc.on.clipboard" },
        { "shortcuts", QT_TRANSLATE_NOOP("SettingsSection", "Shortcuts"),
            QT_TRANSLATE_NOOP("SettingsSection", "Keyboard shortcuts for capture, tools and clipboard history."),
            "keyboard" },
        { "permissions", QT_TRANSLATE_NOOP("SettingsSection", "Permissions"),
            QT_TRANSLATE_NOOP("SettingsSection", "Manage the macOS permissions used by Vantorelle."),
            "lock.shield" },
    };
    // There is no range check: `recording` is 2 and gives the third row, so a new enumerator needs
    // a row at the same position.
    return rows[value];
}

} // namespace

const QList<SettingsSection>& SettingsSection::allCases()
{
    static const QList<SettingsSection> cases { general, capture, recording, clipboard, shortcuts, permissions };
    return cases;
}

std::optional<SettingsSection> SettingsSection::fromRawValue(const QString& raw)
{
    for (SettingsSection section : allCases()) {
        // The comparison covers the whole text and is case-sensitive: “capture” is found,
        // “Capture” is not.
        if (section.rawValue() == raw)
            return section;
    }
    return std::nullopt;
}

QString SettingsSection::rawValue() const
{
    return QString::fromLatin1(row(m_value).raw);
}

QString SettingsSection::title() const
{
    return QCoreApplication::translate("SettingsSection", row(m_value).title);
}

QString SettingsSection::subtitle() const
{
    return QCoreApplication::translate("SettingsSection", row(m_value).subtitle);
}

QString SettingsSection::symbolName() const
{
    return QString::fromLatin1(row(m_value).symbol);
}

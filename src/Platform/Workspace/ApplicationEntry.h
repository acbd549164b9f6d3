#pragma once

#include <QIcon>
#include <QString>

#include <optional>

namespace Workspace {

/// An installed application as its freedesktop desktop entry describes it. The id is the entry's file name
/// without ".desktop" ("org.gnome.TextEditor"), the form the clipboard's excluded apps and the front app use.
struct ApplicationEntry {
    QString id;
    /// The entry's file.
    QString path;
    /// The `Name` for the language asked, as one plain line; empty when the entry has none.
    QString name;
    /// The `Icon` value: a theme icon name or an absolute file path; empty when none.
    QString iconName;

    /// Reads a desktop entry file. None when it is not a readable, regular file whose main group is an
    /// application ("Type=Application"). `language` picks `Name[ll_CC]`, then `Name[ll]`, then `Name`.
    static std::optional<ApplicationEntry> read(const QString& path, const QString& language);
    /// The entry of an id in the applications folders of the XDG data paths; none when it is not installed.
    static std::optional<ApplicationEntry> find(const QString& id, const QString& language);
    /// The id of an entry file: its file name without ".desktop".
    static QString idOfPath(const QString& path);

    /// The first applications folder that exists ("/usr/share/applications"), else the user's own.
    static QString applicationsFolder();

    /// The entry's icon from the icon theme or its file; `generic` (by default genericIcon()) for no entry, no icon
    /// or an icon that can't be read within bounds (a device, a huge file or picture).
    static QIcon iconOf(const std::optional<ApplicationEntry>& entry, const QIcon& generic = {});
    /// The icon theme's generic application icon, else `fallback` (by default a neutral window glyph in black).
    static QIcon genericIcon(const QIcon& fallback = {});
};

} // namespace Workspace

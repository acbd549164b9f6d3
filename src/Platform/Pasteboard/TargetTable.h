#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The one table between the uniform types of the pasteboard and the targets (MIME types and X atoms) of the X11
/// clipboard, both ways. Pure functions: the X11 reader and writer and their tests share them.
namespace Pasteboard::TargetTable {

/// The target under which other programs offer a list of files and links.
inline const QByteArray uriListTarget = "text/uri-list";
/// The file managers' list of copied files: "copy", then one URI per line.
inline const QByteArray gnomeCopiedFilesTarget = "x-special/gnome-copied-files";
/// Password managers mark a secret copy with this target holding "secret".
inline const QByteArray passwordHintTarget = "x-kde-passwordManagerHint";

/// The image types in the order of preference: owners here make every image format on request, so only the first
/// offered of these is kept.
const QStringList& imagePreference();

/// The uniform type a target stands for; none for a target outside the table (the URI list and the password hint
/// are read apart).
std::optional<QString> uniformType(QByteArrayView target);

/// What a list of targets offers as the copy's first item: each uniform type with the target to convert, in the
/// owner's order, each type once, and one image type at most.
struct Plan {
    struct Entry {
        QString type;
        QByteArray target;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    QList<Entry> types;
    bool hasURIList = false;
    bool hasPasswordHint = false;
};
Plan plan(const QList<QByteArray>& targets);

/// One URI of a URI list, as an item: "public.file-url" for a file:// URI, "public.url" for any other.
struct URIItem {
    QString type;
    QByteArray uri;
    friend bool operator==(const URIItem&, const URIItem&) = default;
};
/// The URIs of a text/uri-list in order; comment lines, blank lines and lines that are no valid URI are left out.
QList<URIItem> uriListItems(QByteArrayView list);
/// A text/uri-list of `uris` (CRLF after each).
QByteArray uriList(const QList<QByteArray>& uris);
/// The file managers' form of copied files.
QByteArray gnomeCopiedFiles(const QList<QByteArray>& uris);

/// Whether a password hint's bytes mark the copy as a secret.
bool isSecretHint(QByteArrayView hint);

} // namespace Pasteboard::TargetTable

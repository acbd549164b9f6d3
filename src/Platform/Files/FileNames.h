#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

/// File names on Linux are bytes, not text: a name copied from another system or made by a script may hold bytes
/// that are not UTF-8. Qt turns such bytes into U+FFFD, after which the name leads to another file, or to none. These
/// conversions keep every byte: a byte that is not part of valid UTF-8 is carried in the text as the lone surrogate
/// U+DC80 + byte (as Python's "surrogateescape" does) and becomes that byte again on the way back. Every path that
/// goes to the system passes through `encodeName`, and every name that comes from it through `decodeName`.
namespace Files {

/// The bytes of `path` for the system.
QByteArray encodeName(const QString& path);
/// The text of a name the system gave, every byte kept.
QString decodeName(const QByteArray& name);

/// The path of a local file URL, every byte kept (`QUrl::toLocalFile` replaces the bytes that are not UTF-8).
QString localPath(const QUrl& url);
/// The file URL of `path`; its bytes that are not UTF-8 are percent-encoded as they are.
QUrl fileUrl(const QString& path);

/// The working directory, every byte kept; QDir::currentPath() when it cannot be read.
QString currentDirectory();

/// `path` absolute, with every link followed and no "." or ".." left; empty when it cannot be found.
QString canonicalPath(const QString& path);

/// Whether something is at `path` (a dangling link counts as nothing).
bool exists(const QString& path);

} // namespace Files

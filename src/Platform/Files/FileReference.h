#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Files {

/// A reference to a file made when it was copied, to find it again later: its path, and the device, inode, size
/// and modification time it had then. A file is found again at its path only; one moved elsewhere is not found.
struct FileReference {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    /// Nanoseconds since the Unix epoch.
    qint64 modified = 0;

    /// The reference of the file at `path` (links followed), as bytes; none when there is no such file.
    static std::optional<QByteArray> make(const QString& path);
    /// The reference that `bytes` hold; none for bytes that are not one.
    static std::optional<FileReference> decode(const QByteArray& bytes);
    QByteArray encode() const;

    struct Resolved {
        QString path;
        /// A file is at the path, but not the one that was referenced (another inode: replaced, or saved anew).
        bool isStale = false;
    };
    /// The file `bookmark` refers to, when something still exists at its path.
    static std::optional<Resolved> resolve(const QByteArray& bookmark);
};

/// What the file system tells of a file: its size (regular files only) and its MIME type, when known.
struct FileResourceValues {
    std::optional<qint64> size;
    std::optional<QString> contentType;
};
/// The values of the file at `path`; both none when it cannot be looked at.
FileResourceValues fileResourceValues(const QString& path);

} // namespace Files

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Files {

/// The mounted file systems: their mount points, as /proc/self/mountinfo lists them.
class MountTable {
public:
    explicit MountTable(QStringList mountPoints = {});

    /// The table of this process's mount namespace now; empty when it cannot be read.
    static MountTable current();
    /// The mount points of a mountinfo text (octal escapes such as \040 for a space decoded).
    static MountTable parse(const QByteArray& mountinfo);

    const QStringList& mountPoints() const { return m_mountPoints; }
    /// The mount point holding the absolute path `path`: the longest mount point that is `path` or a folder above it.
    QString volumeOf(const QString& path) const;
    /// Whether `volume` is mounted now (paths compared after cleaning).
    bool isMounted(const QString& volume) const;

private:
    QStringList m_mountPoints;
};

/// Our record of a file, kept so that the file can be found again: its real path, the device and inode that name
/// it on its file system, its birth time, and the mount point of that file system. Stored as compact JSON with sorted
/// keys: {"born":N,"device":N,"inode":N,"path":"…","sha256":"…","volume":"…"}; "born" is left out when the file
/// system keeps no birth time, "sha256" when the file's bytes were not recorded.
///
/// Finding the file again follows what a file keeps when it is moved on Linux: a rename inside its folder or a move
/// into the trash keeps its inode. A move to another folder cannot be told from a deletion. File systems hand a
/// deleted file's inode number to the next new file at once, so an inode found by number only counts when its birth
/// time is the recorded one; records without a birth time (older ones, or from file systems that keep none) match
/// by number alone.
struct FileReference {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    /// Nanoseconds since the epoch; 0 when unknown.
    quint64 born = 0;
    QString volume;
    /// The SHA-256 of the file's bytes when it was recorded (64 lower-case hexadecimal digits), or empty: tells the
    /// file itself from another one that took its name.
    QString sha256;

    /// The record of the existing file at `path` (symbolic links followed). Throws FileError when it cannot be
    /// examined.
    static FileReference make(const QString& path, const MountTable& mounts);

    QByteArray encoded() const;
    /// What a record holds, field by field: a field that is missing or of the wrong kind stays empty (0 for the
    /// numbers). None for bytes that are no JSON object.
    static std::optional<FileReference> decode(const QByteArray& bytes);

    /// Where the file is now, or why it cannot be told.
    struct Resolution {
        std::optional<QString> path;
        /// ENOENT when the file is gone from its path, its folder and the trash; another errno when the search
        /// itself failed (a folder that cannot be read, a record without path or inode).
        int error = 0;
    };

    /// The recorded path if something exists there; else the file with the same device and inode in the recorded
    /// folder (renamed) or in one of the volume's trash folders (trashed), born when the recorded one was; else
    /// ENOENT.
    Resolution resolve() const;
};

/// What the file system tells of a file: its size (regular files only) and its MIME type, when known.
struct FileResourceValues {
    std::optional<qint64> size;
    std::optional<QString> contentType;
};
/// The values of the file at `path`; both none when it cannot be looked at.
FileResourceValues fileResourceValues(const QString& path);

} // namespace Files

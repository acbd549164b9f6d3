#pragma once

#include <QByteArray>
#include <QString>

namespace Files {

/// A file written whole, and fsynced, beside the place it is meant for, and moved there in one rename: readers see
/// the old file or the new one, never a mix, and whatever must hold before anyone sees the new file (an attribute
/// that links it to its document) is set on it while it waits. It waits as a hidden sibling; one that is never
/// placed is removed with its owner.
class StagedFile {
public:
    /// Writes `bytes` beside `path`. A symbolic link at `path` is followed: the file it names is the one replaced, in
    /// its own folder, and the link stays. A file that exists there keeps its mode; `mode` is for a new one. Throws
    /// FileError; nothing is left behind then.
    StagedFile(const QString& path, const QByteArray& bytes, int mode = 0644);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    /// The path it is meant for, links followed.
    const QString& target() const { return m_target; }
    /// Where it waits.
    const QString& stagedPath() const { return m_staged; }
    bool isPlaced() const { return m_placed; }

    /// Sets an extended attribute ("user." prefixed when missing) on the waiting file. Throws FileError.
    void setAttribute(const QString& name, const QByteArray& value);
    /// Moves it over `target()`, replacing what is there, and fsyncs the folder. Throws FileError.
    void replaceTarget();
    /// Moves it to `path`, in the same folder, never replacing anything (EEXIST when the name is taken), and fsyncs
    /// the folder. Throws FileError.
    void placeAt(const QString& path);

private:
    QString m_target;
    QString m_staged;
    bool m_placed = false;
};

} // namespace Files

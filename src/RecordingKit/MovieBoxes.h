#pragma once

#include <QList>
#include <QString>

/// The top-level box structure of an MP4 file, and the hiding of a finished recording's leftover index box so
/// that players skip it. Stateless; file errors are thrown as Files::FileError.
namespace MovieBoxes {

struct Box {
    /// The four type bytes as UTF-8 (an invalid byte reads as the replacement character).
    QString type;
    quint64 offset = 0;
    /// The whole box, header included.
    quint64 size = 0;

    friend bool operator==(const Box&, const Box&) = default;
};

/// The boxes of the open file `fd` from its start, in file order, read with pread (the descriptor's offset is not
/// used). A malformed box (size under 8, a 64-bit size under 16, running past the end) quietly ends the list;
/// read errors are thrown.
QList<Box> topLevelBoxes(int fd, const QString& pathForErrors = {});

/// The same for the file at `path`, opened read-only without following a symbolic link.
QList<Box> boxes(const QString& path);

/// Turns the first "hoov" box into "free" space when it lies before the first "mdat" and a "moov" follows it;
/// only its four type bytes change, and they are flushed to storage. True when the type was changed; false leaves
/// the file untouched.
bool hideLeftoverIndex(const QString& path);

} // namespace MovieBoxes

#pragma once

#include <QByteArray>
#include <QString>

namespace Files {

/// What reading one extended attribute of a file found.
struct AttributeRead {
    enum class Status {
        /// The attribute was read whole: `value`.
        present,
        /// The file has no attribute of that name (ENODATA).
        absent,
        /// Anything else: no such file, no attributes on that file system, no permission, or a value that changed
        /// between asking for its size and reading it. `error` holds the errno.
        failed,
    };
    Status status = Status::failed;
    QByteArray value;
    int error = 0;
};

/// Reads the attribute `name` ("user." is prefixed when the name lacks it) of the file at `path`, following
/// symbolic links. Tells a missing attribute from a failed read, which the callers treat differently: a file that
/// never had the attribute is not the same as one whose attribute could not be seen.
AttributeRead readExtendedAttribute(const QString& path, const QString& name);

} // namespace Files

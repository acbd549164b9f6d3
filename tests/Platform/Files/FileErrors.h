#pragma once

#include "Platform/Files/FileOperations.h"

#include <QByteArray>
#include <QString>

#include <functional>

/// What the file tests compare: a file's bytes, and the errno an operation failed with.
namespace FileErrors {

/// The file's bytes, or "<missing>".
inline QByteArray contents(const QString& path)
{
    return Files::readAll(path).value_or(QByteArray("<missing>"));
}

/// The errno of the FileError `operation` threw; 0 when it threw none.
inline int errorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const Files::FileError& e) {
        return e.code();
    }
    return 0;
}

} // namespace FileErrors

#pragma once

#include <QString>

#include <exception>

/// The one place where an error becomes text for a log line. What an alert tells the user is worded by the flow
/// that shows it.
namespace Async {

/// The error's own type name without its namespaces ("CaptureError"); "Error" for anything but a std::exception.
QString errorTypeName(const std::exception_ptr& error);
/// The error's own description (its what()); "unknown error" for anything but a std::exception.
QString errorDescription(const std::exception_ptr& error);
/// "TypeName: description", the form of every failure line in the logs.
QString errorText(const std::exception_ptr& error);

/// The domains of the errors that carry a domain and a code: errno values, FFmpeg's codes, the media layer's own
/// refusals, the screen layer's, X protocol errors and broken X connections.
namespace ErrorDomain {
inline const QString posix = QStringLiteral("NSPOSIXErrorDomain");
inline const QString ffmpeg = QStringLiteral("FFmpegErrorDomain");
inline const QString media = QStringLiteral("MediaErrorDomain");
inline const QString screen = QStringLiteral("ScreenErrorDomain");
inline const QString x11 = QStringLiteral("X11ErrorDomain");
inline const QString xcbConnection = QStringLiteral("XcbConnectionErrorDomain");
} // namespace ErrorDomain

/// What went wrong, in the words of the system, for an error given as a domain and a code: `strerror` for errno
/// values ("No space left on device"), FFmpeg's own words for its codes, the X protocol's error names, and a
/// sentence of ours for the media and screen layers' refusals. The one mapping behind every message and log line
/// that names such an error.
QString systemCause(const QString& domain, qint64 code);

} // namespace Async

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

} // namespace Async

#pragma once

#include <QString>

#include <exception>

namespace Files {
class FileError;
}

/// What an alert tells the user about a failed step, one sentence naming the cause. The cause of an error that came
/// with a domain and a code is worded by `Async::systemCause`, in Linux words; these functions add the flow's own
/// sentences around it. GUI thread (they read the installed string tables); they never throw.
namespace FailureText {

/// The message of an error the system reported with a domain and a code, naming its cause in Linux words.
QString systemErrorMessage(const QString& domain, qint64 code);

/// The message of a failed capture, copy, save or document step, for any error those steps throw.
QString userMessage(const std::exception_ptr& error);

/// The message of a failed file operation, naming what the user knows and why: the file or folder they chose (a
/// capture's file, the capture folder), or the app's data or temporary folder for the app's own files. The app's
/// hidden working files (a staging folder, a file written beside its target) are named by the file or folder
/// they stand for; their own paths stay in the log.
QString fileFailureMessage(const Files::FileError& error);

/// The message of a failed recording: the recording's own refusals, else `userMessage`.
QString recordingFailureText(const std::exception_ptr& error);

/// The message of a failed scrolling capture: the scrolling capture's own refusals, else `userMessage`.
QString scrollingFailureText(const std::exception_ptr& error);

} // namespace FailureText

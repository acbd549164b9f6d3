#pragma once

#include <QString>
#include <QStringList>

/// What a start of the program asks for on its command line: the help, the version, or the app with files to open.
/// Read before anything needs a display or the running instance, so the answers work from any terminal.
namespace CommandLine {

enum class Action { run, help, version, invalid };

struct Request {
    Action action = Action::run;
    /// Files to open, as given (relative ones stay relative).
    QStringList files;
    /// The argument that made the request invalid: an unknown option, or one whose value is missing.
    QString offending;
    bool valueMissing = false;
};

/// `arguments` without the program's name. Qt's standard options (-platform, -display, -style…) and their values
/// are left to Qt; after "--" every argument is a file.
Request parse(const QStringList& arguments);

/// The text the request prints and its exit status: the usage on standard output (0), the version on standard
/// output (0), or what was wrong on standard error (2). `program` is the name the usage shows.
struct Answer {
    QString text;
    bool toStandardError = false;
    int exitStatus = 0;
};
Answer answer(const Request& request, const QString& program);

} // namespace CommandLine

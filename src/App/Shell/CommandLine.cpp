/*
 * Turns the program's arguments into a Request, and a Request into the text and exit status to
 * print. parse() reads from left to right and stops at the first help, version or invalid option;
 * files are collected and Qt's own options are stepped over with their values. answer() then gives
 * the words for that result, and an empty answer when the app should simply run.
 */
#include "App/Shell/CommandLine.h"

#include "CoreKit/AppInfo.h"

#include <QCoreApplication>

namespace CommandLine {

namespace {

QString tr(const char* text)
{
    // The source text itself comes back when no translation is installed.
    return QCoreApplication::translate("CommandLine", text);
}

/// Qt's standard options that QApplication reads from the same arguments, and whether each takes a value.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    { "platform", true },
    { "platformpluginpath", true },
    { "platformtheme", true },
    { "plugin", true },
    { "display", true },
    { "geometry", true },
    { "qwindowgeometry", true },
    { "title", true },
    { "qwindowtitle", true },
    { "icon", true },
    { "qwindowicon", true },
    { "name", true },
    { "session", true },
    { "style", true },
    { "stylesheet", true },
    { "reverse", false },
    { "widgetcount", false },
    { "nograb", false },
    { "dograb", false },
    { "sync", false },
};

/// The Qt option `argument` names (Qt takes one dash or two, and "-option=value"), or none.
const QtOption* qtOption(const QString& argument, bool* valueAttached)
{
    // The caller has checked for the leading dash. "--platform=xcb" loses two characters, has its
    // equals sign at index 8 and is cut to "platform".
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    *valueAttached = equals >= 0;
    if (equals >= 0)
        name.truncate(equals);
    for (const QtOption& option : qtOptions) {
        // An option that takes no value doesn't match when one is attached, so "-sync=1" ends up
        // as an unknown option.
        if (name == QLatin1String(option.name) && (option.takesValue || equals < 0))
            return &option;
    }
    return nullptr;
}

} // namespace

Request parse(const QStringList& arguments)
{
    Request request;
    bool onlyFiles = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // An empty argument has no dash and counts as a file, while a lone "-" before "--" ends as
        // an unknown option. The "./" matters because SingleInstance::fileArguments skips whatever
        // starts with a dash.
        if (onlyFiles || !argument.startsWith(QLatin1Char('-'))) {
            // A file named like an option, given after "--", is kept as a path in the current folder.
            request.files.append(argument.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + argument : argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        // Help wins over whatever follows it, but an invalid option before it has already ended
        // the parse.
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help") || argument == QLatin1String("-?")) {
            request.action = Action::help;
            return request;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            request.action = Action::version;
            return request;
        }
        bool valueAttached = false;
        if (const QtOption* option = qtOption(argument, &valueAttached)) {
            if (option->takesValue && !valueAttached) {
                // Only the last argument can lack its value. "-platform=" counts as having one,
                // though it is empty.
                if (i + 1 == arguments.size()) {
                    request.action = Action::invalid;
                    request.offending = argument;
                    request.valueMissing = true;
                    return request;
                }
                // The value is skipped unread, even when it looks like an option: in "-title -h"
                // the "-h" is the title and shows no help.
                ++i;
            }
            continue;
        }
        request.action = Action::invalid;
        request.offending = argument;
        return request;
    }
    return request;
}

Answer answer(const Request& request, const QString& program)
{
    switch (request.action) {
    case Action::help:
        return { tr("Usage: %1 [OPTION]... [FILE]...\n"
                    "Screenshots, pins, recordings and an encrypted clipboard history, from the tray.\n"
                    "Images and movies given as files open in the running app, which starts if it isn't running.\n"
                    "\n"
                    "  -h, --help       show this help and exit\n"
                    "  -v, --version    show the version and exit\n"
                    "\n"
                    "Qt's standard options (-platform, -display, -style…) are passed on to Qt.\n")
                     .arg(program) };
    case Action::version:
        return { AppInfo::displayName() + QLatin1Char(' ') + AppInfo::versionText() + QLatin1Char('\n') };
    case Action::invalid: {
        // Both values go into one arg() call, so a "%1" typed inside the offending option is
        // printed as it is and not replaced.
        const QString problem = request.valueMissing
            ? tr("%1: option '%2' needs a value").arg(program, request.offending)
            : tr("%1: unknown option '%2'").arg(program, request.offending);
        return { problem + QLatin1Char('\n') + tr("Try '%1 --help' for more information.").arg(program)
                + QLatin1Char('\n'),
            true, 2 };
    }
    // Nothing to print: the default answer is empty, with status 0.
    case Action::run:
        break;
    }
    return {};
}

} // namespace CommandLine

// What a start asks for on its command line, and what it prints for it.
#include "App/Shell/CommandLine.h"
#include "CoreKit/AppInfo.h"
#include "translations/Translations.h"

#include <gtest/gtest.h>

using CommandLine::Action;

// Runs one table of command lines through parse() and compares the four fields of the request. A
// new rule for options needs just another row.
TEST(CommandLine, ReadsOptionsFilesAndQtsOwnOptions)
{
    // The last two members have defaults, so a row that leaves them out still checks that parse()
    // reports no offending option and no missing value.
    struct Case {
        const char* what;
        QStringList arguments;
        Action action;
        QStringList files;
        QString offending = {};
        bool valueMissing = false;
    };
    // The rows also fix which finding wins. --version before --bogus still answers with the
    // version, and --help keeps the file already read. A Qt option takes the next argument as its
    // value, so in "--display", ":1", "a.png" only the last is a file.
    const Case cases[] = {
        { "nothing", {}, Action::run, {} },
        { "files", { "shot.png", "/tmp/clip.mp4" }, Action::run, { "shot.png", "/tmp/clip.mp4" } },
        { "help wins over files", { "shot.png", "--help" }, Action::help, { "shot.png" } },
        { "short help", { "-h" }, Action::help, {} },
        { "version", { "--version", "--bogus" }, Action::version, {} },
        { "short version", { "-v" }, Action::version, {} },
        { "unknown long option", { "a.png", "--bogus" }, Action::invalid, { "a.png" }, "--bogus" },
        { "a lone dash", { "-" }, Action::invalid, {}, "-" },
        { "Qt options and their values are not files",
            { "-style", "Fusion", "--platform=xcb", "-reverse", "--display", ":1", "a.png" }, Action::run,
            { "a.png" } },
        { "a Qt flag given a value", { "-reverse=yes" }, Action::invalid, {}, "-reverse=yes" },
        { "a Qt option without its value", { "a.png", "-display" }, Action::invalid, { "a.png" }, "-display", true },
        { "after --, files named like options", { "--", "-x.png", "--help" }, Action::run, { "./-x.png", "./--help" } },
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, as the checks below are the same lines for each.
        SCOPED_TRACE(c.what);
        const CommandLine::Request request = CommandLine::parse(c.arguments);
        EXPECT_EQ(request.action, c.action);
        // Names after "--" that begin with a dash come back with "./" in front, so -x.png becomes
        // ./-x.png and can't be taken for an option later.
        EXPECT_EQ(request.files, c.files);
        EXPECT_EQ(request.offending, c.offending);
        EXPECT_EQ(request.valueMissing, c.valueMissing);
    }
}

// answer() returns the text, the stream and the exit status as values, so the test can check them
// without starting the program. The name passed in appears in the usage and error texts.
TEST(CommandLine, AnswersOnTheRightStreamWithTheRightStatus)
{
    const auto help = CommandLine::answer(CommandLine::parse({ "--help" }), "vantorelle");
    EXPECT_FALSE(help.toStandardError);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.text.startsWith("Usage: vantorelle [OPTION]... [FILE]...\n")) << help.text.toStdString();
    EXPECT_TRUE(help.text.contains("--version"));

    const auto version = CommandLine::answer(CommandLine::parse({ "-v" }), "vantorelle");
    EXPECT_FALSE(version.toStandardError);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.text, AppInfo::displayName() + " " + AppInfo::versionText() + "\n");

    const auto unknown = CommandLine::answer(CommandLine::parse({ "--bogus" }), "vantorelle");
    EXPECT_TRUE(unknown.toStandardError);
    // Status 2 marks a command line that couldn't be used, while help and version end with 0.
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.text, "vantorelle: unknown option '--bogus'\nTry 'vantorelle --help' for more information.\n");

    // -style is a known option, so the complaint is about its missing value and not about an
    // unknown name.
    const auto missing = CommandLine::answer(CommandLine::parse({ "-style" }), "vantorelle");
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_TRUE(missing.text.startsWith("vantorelle: option '-style' needs a value\n"));

    Translations::install(AppLanguage::italian);
    const auto italian = CommandLine::answer(CommandLine::parse({ "--bogus" }), "vantorelle");
    // The answer's text is already made at this point, so the language can be taken away before
    // the check and doesn't reach later tests.
    Translations::uninstall();
    EXPECT_TRUE(italian.text.startsWith("vantorelle: opzione sconosciuta «--bogus»\n")) << italian.text.toStdString();
}

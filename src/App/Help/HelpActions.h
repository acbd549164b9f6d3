#pragma once

#include "Platform/Session/Permission.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DiagnosticsModel;
class QCheckBox;
class QDialog;
namespace Pasteboard {
class Pasteboard;
}

/// The app-wide flags and help actions that the menus, the quit sequence and the windows share.
namespace HelpActions {

/// `text` in the interface language, from the help windows' words (those of `context`).
QString helpText(const char* text, const char* context = "HelpActions");

/// True only while a quit chosen from the Quit command is being handled with the terms accepted.
extern bool quittingFromCommand;
/// Set by the relaunch actions of the welcome and settings windows while they ask the app to quit.
extern bool relaunchRequested;

/// The product's web site.
QString siteBaseUrl();
/// Opens a page of the web site in the interface's language; a page that can't be opened is logged.
void openSitePage(const QString& italianPath, const QString& englishPath);
/// The tip page on Ko-fi.
QString tipPageUrl();
/// Stores the version under "tipPageOpenedVersion" and opens the tip page; a page that can't be opened is logged.
void openTipPage();

// About

/// The About window's credits: the warranty sentence and, when `notices` is readable UTF-8, the open-source notices
/// below it. None: the notices file is missing or unreadable.
QString aboutCredits(const std::optional<QByteArray>& notices);
/// The notices file built into the app (":/ThirdPartyNotices.txt"), or none.
std::optional<QByteArray> thirdPartyNotices();
/// The app's About window, with the credits.
void showAboutPanel();

// Tip prompt

/// Whether a quit should show the tip prompt: only a Quit command's, and only while the tip page was not opened for
/// the running version.
bool tipPromptIsDue(bool fromQuitCommand, const std::optional<QString>& openedVersion, const QString& runningVersion);
/// Offers the tip page at a quit chosen from the menu, once per version.
void showTipPromptAtQuitIfNeeded();
/// Runs the modal tip prompt: true when the user chose to tip, false for "Not Now".
bool runTipPrompt();
/// The prompt's window, not yet shown; `finish` is called with the answer.
QDialog* makeTipPrompt(std::function<void(bool)> finish);

// Problem report

/// The address of the maker's support, a build setting that needs no encoding in a mailto: address.
QString supportAddress();
/// The operating system line's text: the release's pretty name and the kernel as the diagnostics header writes
/// them, with control characters removed.
QString systemLine(const QString& prettyName, const std::optional<QString>& kernel);
/// The kernel's release, none when unknown.
std::optional<QString> osBuildVersion();
/// "granted", "not granted", "not asked yet", "asks each time".
QString permissionStatusText(PermissionStatus status);
/// The summary: app version, system, the four permissions as `status` reports them now.
QString diagnosticSummary(const std::function<PermissionStatus(Permission)>& status);
QString diagnosticSummary();
/// Every character outside A–Z a–z 0–9 - . _ ~ as %XX for each UTF-8 byte.
QString percentEncoded(const QString& text);
/// "mailto:<address>?subject=…&body=…".
QString problemReportMailURL(const QString& summary, bool includesDiagnostics);

/// The report's alert, ready to run: its answer is the button's position (0 "Write Email", 1 "Copy Address",
/// 2 "Cancel", also Escape).
struct ProblemReportAlert {
    std::unique_ptr<QDialog> dialog;
    QCheckBox* checkbox = nullptr;
    /// Runs it application-modal; the button's position.
    int run();
};
ProblemReportAlert problemReportAlert(const QString& summary);

/// How handing the message to the mail program went.
struct MailResult {
    bool opened = false;
    QString failure; // why not, when not opened
};
/// Hands `url` to `xdg-email` (no shell), waits off the GUI thread up to `timeout`; its exit status counts.
QCoro::Task<MailResult> openMail(QString url, std::chrono::milliseconds timeout = std::chrono::seconds(20));

/// What a report talks to; `reportProblem(diagnostics)` fills it with the real ones.
struct ProblemReportEnvironment {
    std::function<PermissionStatus(Permission)> status;
    /// Shows the alert for a summary; answers the button's position and whether the box is on.
    std::function<std::pair<int, bool>(const QString& summary)> runAlert;
    Pasteboard::Pasteboard* pasteboard = nullptr;
    std::function<QCoro::Task<MailResult>(QString url)> openMail;
    /// Tells the user the mail program could not be opened and offers the address.
    std::function<void(const QString& failure)> showMailFailure;
    std::function<void()> activate;
};
QCoro::Task<void> reportProblem(DiagnosticsModel& diagnostics, ProblemReportEnvironment environment);
/// Lets the user write to support with the diagnostics log.
void reportProblem(DiagnosticsModel& diagnostics);

} // namespace HelpActions

#pragma once

#include <QString>

class DiagnosticsModel;

/// The app-wide flags and help actions that the menus, the quit sequence and the windows share.
namespace HelpActions {

/// True only while a quit chosen from the Quit command is being handled with the terms accepted.
extern bool quittingFromCommand;
/// Set by the relaunch actions of the welcome and settings windows while they ask the app to quit.
extern bool relaunchRequested;

/// The product's web site.
QString siteBaseUrl();
/// Opens a page of the web site in the interface's language.
void openSitePage(const QString& italianPath, const QString& englishPath);
/// Stores the version under "tipPageOpenedVersion" and opens the tip page.
void openTipPage();
/// The app's About box.
void showAboutPanel();
/// Offers the tip page at a quit chosen from the menu, once per version.
void showTipPromptAtQuitIfNeeded();
/// Lets the user write to support with the diagnostics log.
void reportProblem(DiagnosticsModel& diagnostics);

} // namespace HelpActions

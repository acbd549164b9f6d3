#pragma once

#include "CoreKit/AppLanguage.h"

#include <QString>

namespace Translations {

/// The localizations the app ships: "en" and "it".
QStringList availableLocalizations();

/// Installs the string table for `choice` (resolved against the session's languages) in the application,
/// replacing the one installed before, with Qt's own for the same language (its standard buttons and file
/// chooser). Returns the localization installed.
QString install(AppLanguage choice);

/// Removes the installed string table: the keys show as they stand (tests put this state back).
void uninstall();

/// The localization installed last ("en" before any install).
QString current();

} // namespace Translations

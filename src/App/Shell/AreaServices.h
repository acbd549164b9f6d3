#pragma once

#include "App/Menu/MenuBarContent.h"
#include "App/Settings/SettingsView.h"

class AppEnvironment;

/// The services the tray menu and the settings window are handed, taken from the composition root: the shell knows
/// the whole app, the areas below it only what they read and call. None is owned; each lives as long as
/// `environment`.
namespace AreaServices {

MenuBarContent::Services menu(AppEnvironment& environment);
SettingsView::Services settings(AppEnvironment& environment);

} // namespace AreaServices

/*
 * Gathers from the app environment what the tray menu and the settings window are each handed. The
 * values are matched by position, so their order must follow the one each Services type expects.
 */
#include "App/Shell/AreaServices.h"

#include "App/Shell/AppEnvironment.h"

namespace AreaServices {

MenuBarContent::Services menu(AppEnvironment& environment)
{
    return { environment.capture(), environment.pins(), environment.clipboard(), environment.historyPanel(),
        environment.recording(), environment.recordingPreferences(), environment.microphones(),
        environment.scrolling(), environment.diagnostics(), environment.updates(), environment.terms(),
        environment.opener() };
}

SettingsView::Services settings(AppEnvironment& environment)
{
    // Defaults, file manager and clock are dereferenced here, so the platform must have all three
    // set before this call.
    return { environment.recording(), environment.scrolling(), environment.updates(),
        *environment.platform().defaults, environment.capturePreferences(), environment.editors(),
        *environment.platform().fileManager, environment.recordingPreferences(), environment.clipboard(),
        environment.permissions(), environment.hotkeys(), *environment.platform().clock,
        environment.platform().activate };
}

} // namespace AreaServices

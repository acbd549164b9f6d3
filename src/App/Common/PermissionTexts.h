#pragma once

#include "Platform/Session/Permission.h"

#include <QString>

/// What the app calls each permission and why it wants it: the settings' and the welcome window's rows show them, and
/// a problem report lists every permission's state under its title. GUI thread (they read the installed string
/// tables).
namespace PermissionTexts {

QString title(Permission permission);
QString explanation(Permission permission);

} // namespace PermissionTexts

#pragma once

#include "Platform/SystemLog/SystemLog.h"

/// The system-log channels of the app, all under the bundle identifier.
namespace Log {

const SystemLog::Logger& app();
const SystemLog::Logger& permissions();
const SystemLog::Logger& hotkeys();
const SystemLog::Logger& capture();

} // namespace Log

/*
 * Hands out one logger per channel, as a reference to an object that stays until normal program
 * exit. The four differ only in the channel name, and the bundle identifier is asked for just once
 * per channel.
 */
#include "CoreKit/Log.h"

#include "CoreKit/AppInfo.h"

// Function-local statics: each channel is made once, on first use, thread-safely.
namespace Log {

const SystemLog::Logger& app()
{
    static const SystemLog::Logger logger(AppInfo::bundleIdentifier(), QStringLiteral("app"));
    return logger;
}

const SystemLog::Logger& permissions()
{
    static const SystemLog::Logger logger(AppInfo::bundleIdentifier(), QStringLiteral("permissions"));
    return logger;
}

const SystemLog::Logger& hotkeys()
{
    static const SystemLog::Logger logger(AppInfo::bundleIdentifier(), QStringLiteral("hotkeys"));
    return logger;
}

const SystemLog::Logger& capture()
{
    static const SystemLog::Logger logger(AppInfo::bundleIdentifier(), QStringLiteral("capture"));
    return logger;
}

} // namespace Log

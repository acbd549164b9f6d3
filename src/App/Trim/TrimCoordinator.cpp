#include "App/Trim/TrimCoordinator.h"

#include "CoreKit/Log.h"

QCoro::Task<> TrimCoordinator::open(QUrl video, std::optional<quint32> displayID)
{
    Log::app().info(QStringLiteral("Stand-in: trim window, %1 on display %2 not opened")
                        .arg(video.toLocalFile(), displayID ? QString::number(*displayID) : QStringLiteral("?")));
    co_return;
}

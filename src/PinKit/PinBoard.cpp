#include "PinKit/PinBoard.h"

#include "CoreKit/Log.h"

QUuid PinBoard::pin(const PinContent& content, std::optional<QRectF> frame, std::optional<QPointF> point)
{
    m_requests.append({ content, frame, point });
    const QString line = QStringLiteral("Pins (not yet available): %1×%2 px image not pinned")
                             .arg(content.image.width())
                             .arg(content.image.height());
    Log::app().info(line);
    if (log)
        log(line);
    return QUuid::createUuid();
}

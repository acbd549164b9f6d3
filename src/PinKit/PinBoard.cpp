#include "PinKit/PinBoard.h"

#include "CoreKit/Log.h"

QUuid PinBoard::pin(const PinContent& content, std::optional<QRectF> frame, std::optional<QPointF> point)
{
    Q_UNUSED(frame);
    Q_UNUSED(point);
    const QString line = QStringLiteral("Stand-in: pins, %1×%2 px image not pinned")
                             .arg(content.image.width())
                             .arg(content.image.height());
    Log::app().info(line);
    if (log)
        log(line);
    return QUuid::createUuid();
}

PinBoard::PinBoard(PinStrings strings, PinActions actions, PinStore store, bool keepsPins)
    : m_strings(std::move(strings))
    , m_actions(std::move(actions))
    , m_store(std::move(store))
    , m_keepsPins(keepsPins)
{
}

void PinBoard::setKeepsPins(bool keeps)
{
    if (keeps == m_keepsPins)
        return;
    m_keepsPins = keeps;
    if (!keeps && log)
        log(QStringLiteral("Pins: no longer kept, the stored ones deleted"));
}

QCoro::Task<> PinBoard::restorePins()
{
    // No pin of an earlier run can exist while pinning itself is not available.
    co_return;
}

void PinBoard::flushPendingSave()
{
}

void PinBoard::makePinsClickable()
{
    if (log)
        log(QStringLiteral("Pins: made clickable"));
}

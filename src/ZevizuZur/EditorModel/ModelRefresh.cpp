/*
 * Turns the model's `changed` signals into queued callbacks: the constructor folds the watched
 * properties into a bit mask, `schedule` tests each signal against it, and `run` fires later from
 * the event loop.
 */
#include "ZevizuZur/EditorModel/ModelRefresh.h"

#include <QMetaObject>

namespace {

quint32 bit(EditorModel::Property property)
{
    return quint32(1) << int(property);
}

} // namespace

ModelRefresh::ModelRefresh(EditorModel* model, std::initializer_list<EditorModel::Property> watched,
    std::function<void()> refresh, QObject* owner)
    : QObject(owner)
    , m_refresh(std::move(refresh))
{
    for (const EditorModel::Property property : watched)
        m_watched |= bit(property);
    if (model)
        connect(model, &EditorModel::changed, this, &ModelRefresh::schedule);
}

void ModelRefresh::schedule(EditorModel::Property property)
{
    if (m_pending || !(m_watched & bit(property)))
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &ModelRefresh::run, Qt::QueuedConnection);
}

void ModelRefresh::run()
{
    // Cleared before the callback, so a watched change made by the refresh itself queues another
    // run.
    m_pending = false;
    if (m_refresh)
        m_refresh();
}

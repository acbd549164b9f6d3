#pragma once

#include "ZevizuZur/EditorModel/EditorModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <initializer_list>

/// One refresh on the GUI thread after the model changed: the views that show an `EditorModel` (the annotation
/// layer, the canvas, the background panel) follow it through this. A change of any watched property schedules
/// `refresh` once, queued, so that it runs after the operation that changed the model and not in the middle of it;
/// further changes before it runs join that one refresh. Watching goes on after every refresh. The refresh holds
/// its owner weakly: it is a child of the owner and goes with it, and a model that goes first is simply no longer
/// watched.
class ModelRefresh : public QObject {
    Q_OBJECT
public:
    ModelRefresh(EditorModel* model, std::initializer_list<EditorModel::Property> watched, std::function<void()> refresh,
        QObject* owner);

    /// Whether a refresh is waiting to run.
    bool isPending() const { return m_pending; }

private:
    void schedule(EditorModel::Property property);
    void run();

    quint32 m_watched = 0;
    bool m_pending = false;
    std::function<void()> m_refresh;
};

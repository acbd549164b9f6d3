#include "App/Clipboard/HistoryPanelController.h"

#include "App/Shell/DiagnosticsModel.h"
#include "CoreKit/Log.h"

HistoryPanelController::HistoryPanelController(DiagnosticsModel& diagnostics, QString frameAutosaveName, QObject* parent)
    : QObject(parent)
    , m_diagnostics(diagnostics)
    , m_frameAutosaveName(std::move(frameAutosaveName))
{
}

void HistoryPanelController::show()
{
    if (m_isOpen)
        return;
    m_isOpen = true;
    Log::app().info(QStringLiteral("Stand-in: clipboard history panel, not shown"));
    m_diagnostics.log(QStringLiteral("Clipboard history: panel opened"));
    Q_EMIT isOpenChanged(true);
}

void HistoryPanelController::close(const QString& reason)
{
    if (!m_isOpen)
        return;
    m_isOpen = false;
    m_diagnostics.log(QStringLiteral("Clipboard history: panel closed by %1").arg(reason));
    Q_EMIT isOpenChanged(false);
}

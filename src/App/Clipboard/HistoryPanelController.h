#pragma once

#include <QObject>

class DiagnosticsModel;

/// The floating clipboard history panel as the shortcut sees it.
/// Stand-in: no panel opens; show and close keep the state and log, so the shortcut toggles as it will.
class HistoryPanelController : public QObject {
    Q_OBJECT
public:
    HistoryPanelController(DiagnosticsModel& diagnostics, QString frameAutosaveName, QObject* parent = nullptr);

    bool isOpen() const { return m_isOpen; }
    void show();
    void close(const QString& reason);
    const QString& frameAutosaveName() const { return m_frameAutosaveName; }

Q_SIGNALS:
    void isOpenChanged(bool open);

private:
    DiagnosticsModel& m_diagnostics;
    QString m_frameAutosaveName;
    bool m_isOpen = false;
};

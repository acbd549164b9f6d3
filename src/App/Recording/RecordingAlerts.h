#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

/// The recording flow's three modal alerts. Each call returns once the user answered; the rest of the app keeps
/// running meanwhile.
class RecordingAlerts {
public:
    virtual ~RecordingAlerts() = default;

    /// "Discard the recording?" or "Restart the recording?": true only when the user chose Discard or Restart;
    /// Return, Escape and closing keep recording.
    virtual QCoro::Task<bool> askDiscardOrRestart(bool restart) = 0;
    /// "Vantorelle can't use the microphone": true when the user chose "Open System Settings".
    virtual QCoro::Task<bool> showMicrophoneAlert() = 0;
    /// "Couldn't record the screen" with `text` below it and a single OK button.
    virtual QCoro::Task<> showFailure(QString text) = 0;
};

/// The alerts as warning message boxes on top of every window, shown after bringing the app to the front. Texts
/// that come from outside (device and file names, errors) are shown as plain text, never as markup.
class MessageBoxRecordingAlerts final : public RecordingAlerts {
public:
    explicit MessageBoxRecordingAlerts(std::function<void()> activate = {});

    QCoro::Task<bool> askDiscardOrRestart(bool restart) override;
    QCoro::Task<bool> showMicrophoneAlert() override;
    QCoro::Task<> showFailure(QString text) override;

private:
    std::function<void()> m_activate;
};

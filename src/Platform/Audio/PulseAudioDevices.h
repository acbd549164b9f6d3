#pragma once

#include "Platform/Audio/CaptureDevices.h"

#include <chrono>
#include <memory>

namespace Audio {

/// The microphones of the PulseAudio server (PipeWire's too): every source that is not the monitor of an output,
/// identified by its name and shown with its description, connected when it has no ports or its active port is not
/// marked unavailable. A connection on its own thread follows the server's source events and posts each new list
/// to the GUI thread. When the server goes away the list is empty, and the connection is tried again every second
/// until the server is back. No server is ever started for us.
class PulseAudioDevices final : public CaptureDevices {
    Q_OBJECT
public:
    /// `server`: a PulseAudio server address, empty for the session's own (PULSE_SERVER or the default socket).
    /// `queryTimeout` bounds each `isConnected`.
    explicit PulseAudioDevices(QString server = {},
        std::chrono::milliseconds queryTimeout = std::chrono::milliseconds(1000), QObject* parent = nullptr);
    ~PulseAudioDevices() override;

    QList<CaptureDevice> microphones() const override { return m_microphones; }
    bool isConnected(const QString& uniqueID) const override;

    /// A source's name and description as the server gives them (bytes meant as UTF-8; a missing description
    /// shows the name). Invalid bytes become replacement characters; nothing is interpreted.
    static CaptureDevice deviceFrom(const char* name, const char* description);

private:
    struct Connection;

    void publish(const QList<CaptureDevice>& microphones);

    QString m_server;
    std::chrono::milliseconds m_queryTimeout;
    QList<CaptureDevice> m_microphones;
    std::unique_ptr<Connection> m_connection;
};

} // namespace Audio

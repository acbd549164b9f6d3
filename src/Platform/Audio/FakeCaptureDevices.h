#pragma once

#include "Platform/Audio/CaptureDevices.h"

#include <QSet>

namespace Audio {

/// Microphones set by a test. `isConnected` answers from its own set, so a test can make the fresh answer differ
/// from the kept list, as a device unplugged a moment ago does. Part of PlatformFakes, which only tests link.
class FakeCaptureDevices final : public CaptureDevices {
    Q_OBJECT
public:
    using CaptureDevices::CaptureDevices;

    QList<CaptureDevice> microphones() const override { return m_microphones; }
    bool isConnected(const QString& uniqueID) const override { return connected.contains(uniqueID); }

    /// Replaces the list and reports a change, as the sound system does for any change of its inputs.
    void setMicrophones(const QList<CaptureDevice>& microphones)
    {
        m_microphones = microphones;
        Q_EMIT devicesChanged();
    }

    QSet<QString> connected;

private:
    QList<CaptureDevice> m_microphones;
};

} // namespace Audio

#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace Audio {

/// An audio input that records the user's voice.
struct CaptureDevice {
    /// Stable while the device exists; what a stored choice refers to.
    QString uniqueID;
    /// The name the sound system shows for it, kept as plain text exactly as given.
    QString localizedName;

    friend bool operator==(const CaptureDevice&, const CaptureDevice&) = default;
};

/// The microphones of this machine as the sound system knows them. Lives on the GUI thread; its signal arrives
/// there too.
class CaptureDevices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The connected microphones in the sound system's order, as last heard: empty before its first answer and
    /// while there is no sound system to ask.
    virtual QList<CaptureDevice> microphones() const = 0;
    /// Asks the sound system afresh, not the kept list, whether the microphone `uniqueID` is there and connected.
    /// Waits at most a short time-out; no answer in time is false.
    virtual bool isConnected(const QString& uniqueID) const = 0;

Q_SIGNALS:
    /// The inputs may have changed (a device came, went or changed); `microphones()` holds the new list.
    void devicesChanged();
};

} // namespace Audio

/*
 * Keeps a copy of the device list, rebuilt at construction and on each change signal; `contains`
 * searches that copy, while `isConnected` asks the devices themselves.
 */
#include "RecordingKit/MicrophoneList.h"

#include "Platform/Audio/CaptureDevices.h"

MicrophoneList::MicrophoneList(std::shared_ptr<Audio::CaptureDevices> devices, QObject* parent)
    : QObject(parent)
    , m_devices(std::move(devices))
{
    // A signal emitted here reaches nobody, since nothing can have connected yet; users read the
    // first list through `microphones`.
    refresh();
    if (m_devices)
        connect(m_devices.get(), &Audio::CaptureDevices::devicesChanged, this, &MicrophoneList::refresh);
}

MicrophoneList::~MicrophoneList() = default;

bool MicrophoneList::contains(const QString& id) const
{
    for (const Microphone& microphone : m_microphones)
        if (microphone.id == id)
            return true;
    return false;
}

bool MicrophoneList::isConnected(const QString& id) const
{
    return m_devices && m_devices->isConnected(id);
}

void MicrophoneList::refresh()
{
    QList<Microphone> found;
    if (m_devices) {
        for (const Audio::CaptureDevice& device : m_devices->microphones())
            found.append(Microphone { device.uniqueID, device.localizedName });
    }
    // Order counts in this comparison, so the same devices in another order are announced.
    if (found == m_microphones)
        return;
    m_microphones = found;
    Q_EMIT microphonesChanged();
}

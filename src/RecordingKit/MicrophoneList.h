#pragma once

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace Audio {
class CaptureDevices;
}

/// The microphones connected right now, for the Audio submenu and for the check before a recording. Follows the
/// sound system's device changes for its whole life. GUI thread only.
class MicrophoneList : public QObject {
    Q_OBJECT
public:
    struct Microphone {
        /// The device's unique identifier; the same text as `MicrophoneChoice::id`.
        QString id;
        QString name;

        friend bool operator==(const Microphone&, const Microphone&) = default;
        /// Over both members, as equality is: two devices of one name stay two keys.
        friend size_t qHash(const Microphone& microphone, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, microphone.id, microphone.name);
        }
    };

    /// Takes the devices' current list at once and follows their changes. No devices (null): always empty.
    explicit MicrophoneList(std::shared_ptr<Audio::CaptureDevices> devices, QObject* parent = nullptr);
    ~MicrophoneList() override;

    /// In the sound system's order; empty before its first answer.
    QList<Microphone> microphones() const { return m_microphones; }
    /// Whether the current list holds a microphone with exactly this identifier.
    bool contains(const QString& id) const;
    /// A fresh question to the sound system, not the list: is this microphone there and connected now? Waits at
    /// most the sound system's short time-out.
    bool isConnected(const QString& id) const;

Q_SIGNALS:
    /// Only when the list differs from the one before.
    void microphonesChanged();

private:
    void refresh();

    std::shared_ptr<Audio::CaptureDevices> m_devices;
    QList<Microphone> m_microphones;
};

template <> struct std::hash<MicrophoneList::Microphone> {
    size_t operator()(const MicrophoneList::Microphone& microphone) const noexcept { return qHash(microphone); }
};

#pragma once

#include "Platform/Session/PermissionProviding.h"

#include <QHash>
#include <QString>

#include <chrono>

/// The permissions as the Linux session grants them:
/// - screen recording: an X11 display can be opened and a pixel of its root window read; never in a Wayland
///   session, where the app cannot capture (logged once per change of reason);
/// - microphone: the PulseAudio server accepts a client within `pulseTimeout` (no server started for it);
///   anything else is denied, with the server's reason logged;
/// - accessibility: the X server offers the XTEST extension (synthesized keys and scrolling);
/// - pasteboard: always granted (no paste prompt exists on X11).
/// Linux has no permission prompts: a request logs itself and reads the state again (the microphone's read runs
/// off the GUI thread, since that one talks to a server). GUI thread only.
class SystemPermissionProvider final : public PermissionProviding {
public:
    explicit SystemPermissionProvider(std::chrono::milliseconds pulseTimeout = std::chrono::milliseconds(1500));

    PermissionStatus status(Permission permission) override;
    QCoro::Task<PermissionStatus> request(Permission permission) override;

    /// One fresh answer from the session, with the reason when it is not granted. No logging; any thread.
    struct Answer {
        PermissionStatus status;
        QString reason;
    };
    Answer probe(Permission permission) const;

    /// The single checks behind the answers; each says why in `reason` when it fails. Any thread.
    static bool canReadScreen(QString* reason = nullptr);
    static bool pulseAudioAnswers(std::chrono::milliseconds timeout, QString* reason = nullptr);
    static bool hasXTest(QString* reason = nullptr);

private:
    /// Logs why a permission is not granted, once for each new reason (refreshes repeat the same answer often).
    void report(Permission permission, const Answer& answer, bool always);

    std::chrono::milliseconds m_pulseTimeout;
    QHash<Permission, QString> m_reported;
};

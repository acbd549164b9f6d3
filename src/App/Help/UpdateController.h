#pragma once

#include "Platform/Session/Updater.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

/// The app's one contact with the updater. At launch it decides once whether updating is configured (the build's
/// feed address and public key are both non-empty); only then does it start the updater, mirror its automatic-check
/// flag for the General page and track an update that a scheduled check found (the menu's "Install Update…").
class UpdateController : public QObject {
    Q_OBJECT
public:
    /// The build's update entries: "VantorelleUpdateFeedURL" and "VantorelleUpdatePublicKey".
    static inline const QString feedKey = QStringLiteral("VantorelleUpdateFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("VantorelleUpdatePublicKey");
    static QVariantMap buildInfo();

    /// What the updater runs on; empty members take the real ones (the app's defaults, the continuous clock, the
    /// network, the small windows).
    using Environment = Session::Updater::Environment;

    /// Reads the build's entries.
    explicit UpdateController(Environment environment = {}, QObject* parent = nullptr);
    /// Reads `info` in place of the build's entries.
    UpdateController(const QVariantMap& info, Environment environment, QObject* parent = nullptr);
    ~UpdateController() override;

    bool isConfigured() const { return m_isConfigured; }
    /// The same as isConfigured: whether "Check for Updates…" is offered.
    bool canCheckForUpdates() const { return m_isConfigured; }

    bool automaticallyChecks() const { return m_automaticallyChecks; }
    /// Stores the flag (observers hear only of a change) and always tells the updater.
    void setAutomaticallyChecks(bool on);
    bool updateWaiting() const { return m_updateWaiting; }

    /// "Check for Updates…" and "Install Update…": a check the user started; nothing when not configured.
    void checkForUpdates();

    /// The updater; none when not configured.
    Session::Updater* controller() const { return m_controller.get(); }
    /// What the updater reports to.
    Session::UpdaterUserDriverDelegate& delegate() const;

Q_SIGNALS:
    void automaticallyChecksChanged();
    void updateWaitingChanged();

private:
    class Delegate;
    void setUpdateWaiting(bool waiting);

    bool m_isConfigured = false;
    bool m_automaticallyChecks = false;
    bool m_updateWaiting = false;
    std::unique_ptr<Session::Updater> m_controller;
    std::unique_ptr<Delegate> m_delegate;
};

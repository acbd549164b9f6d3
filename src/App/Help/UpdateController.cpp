/*
 * Decides at construction whether updating is configured, and if so owns and starts the updater.
 * The build's entries go through the map constructor, which returns early when either is unset and
 * leaves m_controller null. A started updater reports through the Delegate, which turns its events
 * into the update-waiting flag; the automatic-check flag is read from the updater once and pushed
 * to it from then on. Both flags are stored before their change signal goes out, so a slot reads
 * the new value.
 */
#include "App/Help/UpdateController.h"

#include "App/Help/UpdateWindow.h"
#include "CoreKit/AppInfo.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QPointer>

#ifndef VANTORELLE_UPDATE_FEED_URL
#define VANTORELLE_UPDATE_FEED_URL ""
#endif
#ifndef VANTORELLE_UPDATE_PUBLIC_KEY
#define VANTORELLE_UPDATE_PUBLIC_KEY ""
#endif

class UpdateController::Delegate final : public Session::UpdaterUserDriverDelegate {
public:
    // Null while updating is not configured and once the controller is gone; the callbacks then do
    // nothing.
    QPointer<UpdateController> owner;

    bool supportsGentleScheduledUpdateReminders() override { return true; }
    void standardUserDriverWillHandleShowingUpdate(bool, const Session::UpdateItem&, Session::UpdateState state) override
    {
        // A check the user started already has their attention, so only a find from another check
        // marks an update as waiting.
        if (owner && !state.userInitiated)
            owner->setUpdateWaiting(true);
    }
    void standardUserDriverDidReceiveUserAttention(const Session::UpdateItem&) override
    {
        if (owner)
            owner->setUpdateWaiting(false);
    }
    void standardUserDriverWillFinishUpdateSession() override
    {
        if (owner)
            owner->setUpdateWaiting(false);
    }
};

QVariantMap UpdateController::buildInfo()
{
    return {
        { feedKey, QStringLiteral(VANTORELLE_UPDATE_FEED_URL) },
        { publicKeyKey, QStringLiteral(VANTORELLE_UPDATE_PUBLIC_KEY) },
    };
}

UpdateController::UpdateController(Environment environment, QObject* parent)
    : UpdateController(buildInfo(), std::move(environment), parent)
{
}

UpdateController::UpdateController(const QVariantMap& info, Environment environment, QObject* parent)
    : QObject(parent)
    , m_delegate(std::make_unique<Delegate>())
{
    // Only emptiness counts: the updater itself refuses an address or a key it cannot use, at each check.
    auto filled = [&info](const QString& key) {
        // A missing key gives an invalid QVariant, whose type is not QString, so missing, non-text
        // and empty entries all count as unset.
        const QVariant value = info.value(key);
        return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
    };
    if (!filled(feedKey) || !filled(publicKeyKey))
        return;
    m_isConfigured = true;
    m_delegate->owner = this;

    Session::Updater::Configuration configuration;
    configuration.feed = QUrl(info.value(feedKey).toString().trimmed());
    configuration.publicKey = info.value(publicKeyKey).toString();
    const QVariantMap bundle = AppInfo::bundleInfo();
    configuration.currentVersion = bundle.value(QStringLiteral("CFBundleShortVersionString")).toString();
    configuration.currentBuild = bundle.value(QStringLiteral("CFBundleVersion")).toString();
    // The caller's own defaults and driver are kept; the delegate is replaced in any case.
    if (!environment.defaults)
        environment.defaults = &Defaults::UserDefaults::standard();
    if (!environment.userDriver)
        environment.userDriver = std::make_shared<UpdateWindow>();
    environment.delegate = m_delegate.get();
    m_controller = std::make_unique<Session::Updater>(std::move(configuration), std::move(environment));
    m_controller->startUpdater();
    // Brings the updater's flag into the mirror; the write back to the updater carries the same
    // value.
    setAutomaticallyChecks(m_controller->automaticallyChecksForUpdates());
}

// Members are destroyed in reverse order of declaration, and m_delegate is declared after
// m_controller. Left to that order, the delegate would be gone while the updater still had its
// address.
UpdateController::~UpdateController()
{
    // The updater goes first: it may still report to the delegate while it stops.
    m_controller.reset();
}

Session::UpdaterUserDriverDelegate& UpdateController::delegate() const
{
    return *m_delegate;
}

void UpdateController::setAutomaticallyChecks(bool on)
{
    const bool changed = on != m_automaticallyChecks;
    m_automaticallyChecks = on;
    if (m_controller)
        m_controller->setAutomaticallyChecksForUpdates(on);
    if (changed)
        Q_EMIT automaticallyChecksChanged();
}

void UpdateController::setUpdateWaiting(bool waiting)
{
    if (waiting == m_updateWaiting)
        return;
    m_updateWaiting = waiting;
    Q_EMIT updateWaitingChanged();
}

void UpdateController::checkForUpdates()
{
    if (m_controller)
        m_controller->checkForUpdates();
}

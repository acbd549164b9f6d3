/*
 * Runs update checks from trigger to outcome. A timer or the user starts runCheck, which awaits
 * fetchNewerItem for the download, verification and comparison, then logs the result and tells the
 * delegate and the windows. The schedule is a single pending timer in m_scheduled, computed from
 * dates in the defaults so that it carries over restarts, and armed again after a scheduled check.
 * m_checking keeps checks from overlapping. Failures travel as exceptions up to runCheck, which
 * turns them into text.
 */
#include "Platform/Session/Updater.h"

#include "Platform/Async/Clock.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Modules/ModuleLoader.h"
#include "Platform/Session/UpdateNetworkComponent.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QPointer>

namespace Session {

namespace {

const SystemLog::Logger& updaterLogger()
{
    static const SystemLog::Logger logger(QStringLiteral(VANTORELLE_BUNDLE_ID), QStringLiteral("app"));
    return logger;
}

} // namespace

// --- network

namespace {

/// The network component, loaded at the first check; a failed load leaves it unset, so a later check tries again.
const UpdateNetworkComponent& networkComponent()
{
    static const UpdateNetworkComponent& loaded = [] () -> const UpdateNetworkComponent& {
        try {
            return *Modules::call<const UpdateNetworkComponent>(
                "vantorelle-network", VANTORELLE_UPDATE_NETWORK_COMPONENT_ENTRY);
        } catch (const Modules::LoadError& error) {
            // Rethrown as UpdateError so the check reports this text like any other failure of a
            // download.
            throw UpdateError(QStringLiteral("the network component could not be loaded: %1").arg(error.reason()));
        }
    }();
    return loaded;
}

} // namespace

// Member order matters: `component` is initialized first because `manager` is made through it, and
// the destructor returns the pool to the same component. If loading throws, no Manager exists and
// m_manager stays empty, so the next download starts over.
struct NetworkUpdateDownloader::Manager {
    const UpdateNetworkComponent& component = networkComponent();
    void* manager = component.newManager();
    ~Manager() { component.deleteManager(manager); }
};

NetworkUpdateDownloader::NetworkUpdateDownloader(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

// Defined here, where Manager is complete, because unique_ptr needs the full type to delete it.
NetworkUpdateDownloader::~NetworkUpdateDownloader() = default;

QCoro::Task<QByteArray> NetworkUpdateDownloader::download(QUrl url)
{
    if (!UpdateFeed::isAllowedAddress(url))
        throw UpdateError(QStringLiteral("refused to fetch %1: not an https address").arg(url.toString()));
    // The pool is made by the first permitted download and reused by later ones, so the feed and
    // its signature share it.
    if (!m_manager)
        m_manager = std::make_unique<Manager>();
    // The address rule goes along as a function so that redirect targets meet the same test as the
    // first address.
    const UpdateFetch fetched = co_await m_manager->component.fetch(
        m_manager->manager, url, m_timeout, &UpdateFeed::isAllowedAddress, UpdateFeed::maximumSize);
    if (!fetched.error.isEmpty())
        throw UpdateError(fetched.error);
    // The limit is inclusive: 65536 bytes pass and 65537 are refused.
    if (fetched.bytes.size() > UpdateFeed::maximumSize)
        throw UpdateError(QStringLiteral("%1 is larger than %2 bytes").arg(url.toString()).arg(UpdateFeed::maximumSize));
    co_return fetched.bytes;
}

// --- updater

Updater::Updater(Configuration configuration, Environment environment, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_environment(std::move(environment))
{
    // The clock, the time source and the downloader get working defaults when left unset.
    // `defaults` has no fallback and must be supplied; the delegate, the driver, `log` and
    // `mayCheck` may stay empty and are tested before use.
    if (!m_environment.now)
        m_environment.now = []() { return QDateTime::currentDateTimeUtc(); };
    if (!m_environment.clock)
        m_environment.clock = &Async::ContinuousClock::shared();
    if (!m_environment.downloader)
        m_environment.downloader = std::make_shared<NetworkUpdateDownloader>();
}

Updater::~Updater()
{
    stopSchedule();
}

void Updater::log(const QString& line) const
{
    if (m_environment.log)
        m_environment.log(line);
    else
        updaterLogger().notice(line);
}

bool Updater::automaticallyChecksForUpdates() const
{
    // Automatic checks count as on until the user has stored a choice.
    return m_environment.defaults->boolean(automaticKey).value_or(true);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    m_environment.defaults->set(automaticKey, on);
    // Before startUpdater the choice is only stored; startUpdater reads it and arms the timer
    // then.
    if (!m_started)
        return;
    if (on)
        schedule();
    else
        stopSchedule();
}

void Updater::startUpdater()
{
    if (m_started)
        return;
    m_started = true;
    // Written once, so later launches keep counting from the original date.
    if (!m_environment.defaults->date(firstLaunchKey))
        m_environment.defaults->set(firstLaunchKey, m_environment.now());
    if (automaticallyChecksForUpdates())
        schedule();
}

QDateTime Updater::nextDue() const
{
    // Takes the later of first launch plus a day and last check plus a day. With a first launch on
    // Monday 10:00 and a last check on Wednesday 09:00, the candidates are Tuesday 10:00 and
    // Thursday 09:00, so the check is due Thursday 09:00.
    const auto day = std::chrono::duration_cast<std::chrono::milliseconds>(interval);
    QDateTime due = m_environment.defaults->date(firstLaunchKey).value_or(m_environment.now()).addDuration(day);
    if (const auto last = m_environment.defaults->date(lastCheckKey); last && last->addDuration(day) > due)
        due = last->addDuration(day);
    return due;
}

void Updater::schedule()
{
    // Cancelling first keeps at most one timer pending, however often this is called.
    stopSchedule();
    // A due time already past, for instance after the app was closed for a week, gives a negative
    // distance; it becomes 0 and the check runs at once.
    const qint64 wait = std::max<qint64>(0, m_environment.now().msecsTo(nextDue()));
    m_scheduled = m_environment.clock->schedule(std::chrono::milliseconds(wait), [this]() {
        // This timer has fired, so its token is dropped before a new one may be stored.
        m_scheduled.reset();
        if (m_checking) {
            schedule();
            return;
        }
        // The last check date stays untouched here, so the check remains due: in an hour
        // schedule() computes no wait and asks `mayCheck` again. An unset `mayCheck` counts as
        // permission.
        if (m_environment.mayCheck && !m_environment.mayCheck()) {
            // Nothing leaves before the terms of use are accepted: look again in an hour.
            m_scheduled = m_environment.clock->schedule(std::chrono::hours(1), [this]() { schedule(); });
            return;
        }
        Async::spawn(updaterLogger(), QStringLiteral("Update check"), runCheck(false));
    });
}

void Updater::stopSchedule()
{
    // Cancels only the waiting timer; a check already under way goes on to its end.
    if (m_scheduled) {
        m_scheduled->cancel();
        m_scheduled.reset();
    }
}

void Updater::checkForUpdates()
{
    if (m_checking)
        return;
    Async::spawn(updaterLogger(), QStringLiteral("Update check"), runCheck(true));
}

QCoro::Task<std::optional<UpdateItem>> Updater::fetchNewerItem()
{
    const QUrl feedAddress = m_configuration.feed;
    // The address and the key are checked before the first download, so a wrong configuration
    // fails without network traffic.
    if (!UpdateFeed::isAllowedAddress(feedAddress))
        throw UpdateError(QStringLiteral("the feed address %1 is not an https address").arg(feedAddress.toString()));
    const auto key = UpdateFeed::publicKey(m_configuration.publicKey);
    if (!key)
        throw UpdateError(QStringLiteral("the public key of the updates is not an Ed25519 key"));
    auto fetchingFeed = m_environment.downloader->download(feedAddress);
    const QByteArray feed = co_await fetchingFeed;
    auto fetchingSignature = m_environment.downloader->download(UpdateFeed::signatureAddress(feedAddress));
    const QByteArray signature = co_await fetchingSignature;
    if (!UpdateFeed::verify(feed, signature, *key))
        throw UpdateError(QStringLiteral("the feed's signature does not match its public key"));
    const UpdateItem item = UpdateFeed::parse(feed);
    // Equal and older items both count as up to date: a feed with 1.2.0 (57) is news to 1.2.0
    // (56), but not to 1.2.0 (57) or 1.3.0 (50).
    if (UpdateFeed::compare(item.version, item.build, m_configuration.currentVersion, m_configuration.currentBuild) <= 0)
        co_return std::nullopt;
    co_return item;
}

QCoro::Task<void> Updater::runCheck(bool userInitiated)
{
    // Set before the first suspension, so a request arriving while the download is pending is
    // turned away.
    m_checking = true;
    QPointer<Updater> self(this);
    std::optional<UpdateItem> found;
    QString failure;
    try {
        auto fetching = fetchNewerItem();
        found = co_await fetching;
    } catch (const UpdateError& error) {
        failure = error.message();
    } catch (...) {
        // Covers other exceptions, such as the CryptoError that verify can throw, so that the flag
        // is still cleared and the outcome reported.
        failure = Async::errorText(std::current_exception());
    }
    // The updater may have been destroyed during the await; members may be touched only after this
    // test.
    if (!self)
        co_return;
    m_checking = false;
    if (!userInitiated) {
        // A failed scheduled check is recorded too, so the next attempt comes a day later. A check
        // by the user leaves the date alone and does not move the schedule.
        m_environment.defaults->set(lastCheckKey, m_environment.now());
        // The setting is read again because it may have been switched off while the check was
        // running.
        if (m_started && automaticallyChecksForUpdates())
            schedule();
    }
    const QString kind = userInitiated ? QStringLiteral("check") : QStringLiteral("scheduled check");
    if (!failure.isEmpty())
        log(QStringLiteral("Updates: %1 failed: %2").arg(kind, failure));
    else if (found)
        log(QStringLiteral("Updates: %1 found version %2 (%3)").arg(kind, found->version, found->build));
    else
        log(QStringLiteral("Updates: %1, up to date").arg(kind));

    UpdaterUserDriverDelegate* delegate = m_environment.delegate;
    UpdaterUserDriver* driver = m_environment.userDriver.get();
    // Runs when a window closes, which can be after the updater is gone; `self` then is null and
    // the delegate is not called.
    auto finished = [self, delegate]() {
        if (self && delegate)
            delegate->standardUserDriverWillFinishUpdateSession();
    };
    if (found) {
        // Gentle means the delegate does the reminding: it is told with handleShowingUpdate false,
        // and no window opens. A check by the user is not gentle, whatever the delegate supports.
        const bool gentle = !userInitiated && delegate && delegate->supportsGentleScheduledUpdateReminders();
        if (delegate)
            delegate->standardUserDriverWillHandleShowingUpdate(!gentle, *found, UpdateState { userInitiated });
        if (!gentle && driver) {
            driver->showUpdateFound(*found, m_configuration.currentVersion, finished);
            if (delegate)
                delegate->standardUserDriverDidReceiveUserAttention(*found);
        }
    } else if (userInitiated && driver) {
        // Only a check by the user shows "up to date" or an error; a scheduled one leaves just its
        // log line.
        if (failure.isEmpty())
            driver->showUpToDate(m_configuration.currentVersion, finished);
        else
            driver->showError(failure, finished);
    }
    // Sent for found, up to date and failed alike, without waiting for `finished`.
    Q_EMIT checkFinished();
}

} // namespace Session

#pragma once

#include "Platform/Async/Cancellation.h"
#include "Platform/Session/UpdateFeed.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Async {
class Clock;
}
namespace Defaults {
class UserDefaults;
}

namespace Session {

/// Fetches one address for the update check. Throws UpdateError when there is nothing to trust.
class UpdateDownloading {
public:
    virtual ~UpdateDownloading() = default;
    virtual QCoro::Task<QByteArray> download(QUrl url) = 0;
};

/// Qt Network: https (plain http only to a loopback host), redirects followed only to addresses as allowed, at most
/// `UpdateFeed::maximumSize` bytes, given up after `timeout` without progress. GUI thread.
class NetworkUpdateDownloader final : public UpdateDownloading {
public:
    explicit NetworkUpdateDownloader(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~NetworkUpdateDownloader() override;
    QCoro::Task<QByteArray> download(QUrl url) override;

private:
    struct Manager;
    std::unique_ptr<Manager> m_manager;
    std::chrono::milliseconds m_timeout;
};

/// Whether a check was started by the user (the menu, the settings page) or by the daily schedule.
struct UpdateState {
    bool userInitiated = false;
};

/// The user-interface delegate the updater reports to (the app's update controller).
class UpdaterUserDriverDelegate {
public:
    virtual ~UpdaterUserDriverDelegate() = default;
    /// True: the app reminds the user of updates found by scheduled checks itself, so the updater shows no window
    /// for them.
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
        UpdateState state) = 0;
    virtual void standardUserDriverDidReceiveUserAttention(const UpdateItem& item) = 0;
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
};

/// The small windows of a check: each calls `closed` once when it goes away.
class UpdaterUserDriver {
public:
    virtual ~UpdaterUserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item, const QString& currentVersion, std::function<void()> closed) = 0;
    virtual void showUpToDate(const QString& currentVersion, std::function<void()> closed) = 0;
    virtual void showError(const QString& message, std::function<void()> closed) = 0;
};

/// Checks the signed update feed: once a day while automatic checks are on (the first no sooner than a day after
/// the first launch, and only while `mayCheck` allows it), and whenever the user asks. It only tells: nothing is
/// downloaded or run. Its own settings (the automatic flag, the first launch, the last check) live in the app's
/// defaults under "Updater…" keys. GUI thread.
class Updater : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QUrl feed;
        QString publicKey; // base64 of the Ed25519 key
        QString currentVersion;
        QString currentBuild;
    };
    struct Environment {
        Defaults::UserDefaults* defaults = nullptr;
        Async::Clock* clock = nullptr;
        /// Wall time, for the stored dates.
        std::function<QDateTime()> now;
        std::shared_ptr<UpdateDownloading> downloader;
        UpdaterUserDriverDelegate* delegate = nullptr;
        std::shared_ptr<UpdaterUserDriver> userDriver;
        /// One line per outcome ("Updates: …").
        std::function<void(const QString&)> log;
        /// Scheduled checks wait while this says no (the terms of use are not accepted yet).
        std::function<bool()> mayCheck;
    };

    static inline const QString automaticKey = QStringLiteral("UpdaterAutomaticallyChecks");
    static inline const QString firstLaunchKey = QStringLiteral("UpdaterFirstLaunch");
    static inline const QString lastCheckKey = QStringLiteral("UpdaterLastCheck");
    static constexpr std::chrono::hours interval { 24 };

    Updater(Configuration configuration, Environment environment, QObject* parent = nullptr);
    ~Updater() override;

    /// Records the first launch when none is stored, and starts the daily schedule while automatic checks are on.
    void startUpdater();
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    /// A check the user asked for; its outcome shows in a small window. Ignored while a check runs.
    void checkForUpdates();
    bool isChecking() const { return m_checking; }

    /// One check: the feed and its signature, verified, parsed and compared. A newer item, or none when up to date.
    /// Throws UpdateError.
    QCoro::Task<std::optional<UpdateItem>> fetchNewerItem();

Q_SIGNALS:
    void checkFinished();

private:
    QCoro::Task<void> runCheck(bool userInitiated);
    void schedule();
    void stopSchedule();
    QDateTime nextDue() const;
    void log(const QString& line) const;

    Configuration m_configuration;
    Environment m_environment;
    bool m_started = false;
    bool m_checking = false;
    std::optional<Async::CancellationToken> m_scheduled;
};

} // namespace Session

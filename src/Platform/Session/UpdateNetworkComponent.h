#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>

namespace Session {

/// The body of one fetch, or why there is none.
struct UpdateFetch {
    QByteArray bytes;
    /// Empty when the body was fetched whole.
    QString error;
};

/// What the network component offers the update check. It is loaded at the first check: Qt Network and the
/// libraries it brings cost the app nothing while no check runs.
struct UpdateNetworkComponent {
    /// A connection pool for fetches; deleted with deleteManager on the thread that made it.
    void* (*newManager)();
    void (*deleteManager)(void* manager);
    /// Fetches `url` (no cache), following at most five redirects and only to addresses `allowed` accepts, giving up
    /// after `timeout` without progress and as soon as the body is known to be larger than `maximumSize`.
    QCoro::Task<UpdateFetch> (*fetch)(
        void* manager, QUrl url, std::chrono::milliseconds timeout, bool (*allowed)(const QUrl&), qint64 maximumSize);
};

} // namespace Session

/// The name of the component's entry function, which returns its UpdateNetworkComponent.
#define VANTORELLE_UPDATE_NETWORK_COMPONENT_ENTRY "vantorelleUpdateNetworkComponent"

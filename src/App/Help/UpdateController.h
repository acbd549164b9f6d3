#pragma once

#include <QObject>

/// Update checks. The build carries no update feed address, so there is nothing to check and the
/// "Check for Updates…" command stays unavailable.
class UpdateController : public QObject {
    Q_OBJECT
public:
    explicit UpdateController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    bool canCheckForUpdates() const { return false; }
};

#pragma once

#include "Platform/Keychain/Keychain.h"

#include <QHash>
#include <QList>

#include <mutex>
#include <optional>

namespace Keychain {

/// A store for tests: items in memory, and statuses a test makes the next calls answer.
class FakePasswordStore final : public GenericPasswordStore {
public:
    struct Item {
        QString label;
        QByteArray secret;
    };

    enum class Operation { copyData, add, remove };

    /// Makes the next call of `operation` answer `status` (with `message`) and change nothing.
    void failNext(Operation operation, qint32 status, const QString& message = QString());
    /// Puts an item in place directly, as another program would.
    void put(const QString& service, const QString& account, const Item& item);
    std::optional<Item> item(const QString& service, const QString& account) const;
    int itemCount() const;
    /// The calls made, in order.
    QList<Operation> calls() const;

    Result copyData(const QString& service, const QString& account) override;
    Result add(const QString& service, const QString& account, const QString& label,
        const QByteArray& secret) override;
    Result remove(const QString& service, const QString& account) override;

private:
    std::optional<Result> takeFailure(Operation operation);

    mutable std::mutex m_mutex;
    QHash<QString, Item> m_items;
    QHash<Operation, Result> m_failures;
    QList<Operation> m_calls;
};

} // namespace Keychain

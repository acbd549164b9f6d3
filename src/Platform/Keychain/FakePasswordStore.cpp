/*
 * Keeps items in a hash in memory behind the password-store interface. copyData, add and remove
 * take the mutex and then go through takeFailure, which records the call and may hand back a
 * failure set by failNext before the items are touched. put, item and itemCount reach the items
 * directly and leave no trace in calls.
 */
#include "Platform/Keychain/FakePasswordStore.h"

namespace Keychain {

namespace {

// The newline keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise both give
// "abc". This relies on neither part holding a newline.
QString keyOf(const QString& service, const QString& account)
{
    return service + QLatin1Char('\n') + account;
}

} // namespace

// One failure is held per operation, so setting another before the first is used replaces it.
void FakePasswordStore::failNext(Operation operation, qint32 status, const QString& message)
{
    const std::lock_guard lock(m_mutex);
    m_failures.insert(operation, Result::failure(status, message));
}

void FakePasswordStore::put(const QString& service, const QString& account, const Item& item)
{
    const std::lock_guard lock(m_mutex);
    m_items.insert(keyOf(service, account), item);
}

std::optional<FakePasswordStore::Item> FakePasswordStore::item(const QString& service, const QString& account) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_items.constFind(keyOf(service, account));
    if (it == m_items.cend())
        return std::nullopt;
    return *it;
}

int FakePasswordStore::itemCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

QList<FakePasswordStore::Operation> FakePasswordStore::calls() const
{
    const std::lock_guard lock(m_mutex);
    return m_calls;
}

// The caller must already hold m_mutex, which is not recursive and so must not be locked again
// here. The call is recorded even when it is about to fail.
std::optional<Result> FakePasswordStore::takeFailure(Operation operation)
{
    m_calls.append(operation);
    const auto it = m_failures.find(operation);
    if (it == m_failures.end())
        return std::nullopt;
    // Copied out first, because erasing ends the life of the entry the iterator points to.
    Result failure = *it;
    m_failures.erase(it);
    return failure;
}

Result FakePasswordStore::copyData(const QString& service, const QString& account)
{
    const std::lock_guard lock(m_mutex);
    if (auto failure = takeFailure(Operation::copyData))
        return *failure;
    const auto it = m_items.constFind(keyOf(service, account));
    if (it == m_items.cend())
        return Result::failure(Status::itemNotFound);
    return { Status::success, QString(), it->secret };
}

Result FakePasswordStore::add(const QString& service, const QString& account, const QString& label,
    const QByteArray& secret)
{
    const std::lock_guard lock(m_mutex);
    if (auto failure = takeFailure(Operation::add))
        return *failure;
    if (m_items.contains(keyOf(service, account)))
        return Result::failure(Status::duplicateItem);
    m_items.insert(keyOf(service, account), Item { label, secret });
    return {};
}

Result FakePasswordStore::remove(const QString& service, const QString& account)
{
    const std::lock_guard lock(m_mutex);
    if (auto failure = takeFailure(Operation::remove))
        return *failure;
    if (m_items.remove(keyOf(service, account)) == 0)
        return Result::failure(Status::itemNotFound);
    return {};
}

} // namespace Keychain

/*
 * Keeps the key grabs in step with the shortcuts in the defaults store and runs the handlers of a
 * pressed combination. Store changes, new handlers, suspending and resuming all lead to
 * updateRegistration, which compares the stored shortcut with the one held. The grabbed field
 * records what this object must give back, and presses return from the grabber through dispatch.
 */
#include "Platform/Input/GlobalShortcuts.h"

#include "Platform/Defaults/UserDefaults.h"

namespace Input {

GlobalShortcuts::GlobalShortcuts(
    Defaults::UserDefaults& store, KeyGrabber& grabber, SystemLog::Logger log, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_grabber(grabber)
    , m_log(std::move(log))
{
    // The grab is updated before the signal goes out, so a listener that asks for
    // registrationFailure gets the new outcome.
    connect(&m_store, &Defaults::UserDefaults::changed, this, [this](const QString& key) {
        if (m_registrations.contains(key))
            updateRegistration(key);
        Q_EMIT shortcutChanged(key);
    });
    connect(&m_grabber, &KeyGrabber::pressed, this, &GlobalShortcuts::dispatch);
}

GlobalShortcuts::~GlobalShortcuts()
{
    // The grabber is used here, so it must outlive this object.
    for (const auto& registration : std::as_const(m_registrations))
        if (registration.grabbed)
            m_grabber.ungrab(*registration.grabbed);
}

std::optional<Shortcut> GlobalShortcuts::shortcut(const QString& name) const
{
    return Shortcut::fromStoredValue(m_store.object(name));
}

void GlobalShortcuts::setShortcut(const QString& name, const std::optional<Shortcut>& shortcut)
{
    if (shortcut)
        m_store.set(name, shortcut->storedValue());
    else
        m_store.remove(name);
    // Setting the value it already has changes nothing in the store, but is the user's way to try a grab again.
    if (m_registrations.contains(name))
        updateRegistration(name);
}

void GlobalShortcuts::reset(const QStringList& names)
{
    for (const QString& name : names)
        m_store.remove(name);
}

void GlobalShortcuts::onKeyDown(const QString& name, std::function<void()> handler)
{
    // A name enters the order once; replacing its handler keeps its turn.
    if (!m_registrations.contains(name))
        m_order.append(name);
    m_registrations[name].handler = std::move(handler);
    updateRegistration(name);
}

std::optional<GrabResult> GlobalShortcuts::registrationFailure(const QString& name) const
{
    const auto it = m_registrations.constFind(name);
    return it == m_registrations.constEnd() ? std::nullopt : it->failure;
}

bool GlobalShortcuts::isUsedBySystem(const Shortcut& shortcut)
{
    return m_grabber.isHeldByOtherClient(shortcut);
}

std::optional<QString> GlobalShortcuts::menuItemTitle(const Shortcut& shortcut) const
{
    const auto it = m_menuItems.constFind(shortcut);
    return it == m_menuItems.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void GlobalShortcuts::suspend()
{
    // Suspensions nest: after two calls, the first resume leaves the grabs off and the second
    // restores them.
    if (m_suspensions++ > 0)
        return;
    for (const QString& name : std::as_const(m_order))
        updateRegistration(name);
}

void GlobalShortcuts::resume()
{
    // A resume without a matching suspend is ignored, so the count can't drop below zero.
    if (m_suspensions == 0 || --m_suspensions > 0)
        return;
    for (const QString& name : std::as_const(m_order))
        updateRegistration(name);
}

void GlobalShortcuts::updateRegistration(const QString& name)
{
    Registration& registration = m_registrations[name];
    if (isSuspended()) {
        // The failure stays: suspending does not make a held combination free.
        if (registration.grabbed)
            m_grabber.ungrab(*registration.grabbed);
        registration.grabbed.reset();
        return;
    }
    const std::optional<Shortcut> wanted = shortcut(name);
    // A failed grab leaves grabbed empty, so it differs from wanted and is tried again. Two empty
    // optionals compare equal, hence the test of wanted: without it, clearing a shortcut that had
    // failed would keep the old failure.
    if (wanted && registration.grabbed == wanted)
        return;
    if (registration.grabbed)
        m_grabber.ungrab(*registration.grabbed);
    registration.grabbed.reset();
    registration.failure.reset();
    if (!wanted || !registration.handler)
        return;
    const GrabResult result = m_grabber.grab(*wanted);
    if (result.ok()) {
        registration.grabbed = wanted;
        return;
    }
    // Stored before the signal, so that its receivers can already query it.
    registration.failure = result;
    m_log.error(
        QStringLiteral("Shortcut %1 for %2 not registered: %3").arg(wanted->displayText(), name, result.description()));
    Q_EMIT registrationFailed(name, *wanted, result.description());
}

void GlobalShortcuts::dispatch(const Shortcut& shortcut)
{
    // Copies: a handler may change the registrations it is called from.
    const QStringList order = m_order;
    // All handlers are collected before the first one runs, so names sharing a combination each
    // get the press, even if an earlier handler rebinds them. Suspended or failed registrations
    // have no grabbed shortcut and never match.
    QList<std::function<void()>> handlers;
    for (const QString& name : order) {
        const Registration& registration = m_registrations[name];
        if (registration.grabbed == shortcut && registration.handler)
            handlers.append(registration.handler);
    }
    for (const auto& handler : handlers)
        handler();
}

} // namespace Input

/*
 * Compares the stored terms version with the current one at construction, then lets only accept
 * change the result.
 */
#include "CoreKit/TermsAcceptance.h"

#include "CoreKit/Log.h"
#include "Platform/Defaults/UserDefaults.h"

TermsAcceptance::TermsAcceptance(Defaults::UserDefaults& defaults, bool force, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    // A forced start writes nothing to the defaults, and accept then returns early, so acceptedAt
    // can still be empty.
    m_isAccepted = force || m_defaults.string(versionKey) == currentVersion();
}

QString TermsAcceptance::currentVersion()
{
    return QStringLiteral("2026-11-19.2");
}

std::optional<QDateTime> TermsAcceptance::acceptedAt() const
{
    if (m_defaults.string(versionKey) != currentVersion())
        return std::nullopt;
    return m_defaults.date(dateKey);
}

void TermsAcceptance::accept(const QDateTime& date)
{
    if (m_isAccepted)
        return;
    // The record and the state are set before the signal and callback run, so both can read
    // acceptedAt, and a nested accept returns at once.
    m_defaults.set(versionKey, currentVersion());
    m_defaults.set(dateKey, date);
    setAccepted(true);
    Log::app().notice(QStringLiteral("Terms of use %1 accepted").arg(currentVersion()));
    if (m_onAccept)
        m_onAccept();
}

void TermsAcceptance::setAccepted(bool accepted)
{
    if (m_isAccepted == accepted)
        return;
    m_isAccepted = accepted;
    Q_EMIT isAcceptedChanged(m_isAccepted);
}

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Defaults {
class UserDefaults;
}

/// The gate that holds the app's services (shortcuts, capture, clipboard history) back until the user has accepted
/// the current version of the terms of use. Remembers the accepted version ("termsAcceptedVersion", a string) and
/// the moment ("termsAcceptedAt", a date) in the user defaults; a new version in the program asks everyone again.
/// GUI thread only.
class TermsAcceptance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAccepted READ isAccepted NOTIFY isAcceptedChanged)
public:
    static inline const QString versionKey = QStringLiteral("termsAcceptedVersion");
    static inline const QString dateKey = QStringLiteral("termsAcceptedAt");

    /// Accepted from the start when `force` is set, else exactly when the stored version string is the current one
    /// (a missing value or one of another type is not accepted). `defaults` must outlive this object.
    TermsAcceptance(Defaults::UserDefaults& defaults, bool force = false, QObject* parent = nullptr);

    /// The terms version this build asks for; compared as a whole string, never ordered.
    static QString currentVersion();

    bool isAccepted() const { return m_isAccepted; }

    /// The moment the current version was accepted; none when another version (or none) is stored, or the stored
    /// moment is not a date.
    std::optional<QDateTime> acceptedAt() const;

    /// Records the acceptance at `date` and runs `onAccept`. Does nothing once accepted, so the first moment stays
    /// and the callback runs at most once.
    void accept(const QDateTime& date);

    /// Runs on the GUI thread, synchronously inside the `accept` that changes the state.
    const std::function<void()>& onAccept() const { return m_onAccept; }
    void setOnAccept(std::function<void()> callback) { m_onAccept = std::move(callback); }

Q_SIGNALS:
    void isAcceptedChanged(bool isAccepted);

private:
    void setAccepted(bool accepted);

    Defaults::UserDefaults& m_defaults;
    bool m_isAccepted = false;
    std::function<void()> m_onAccept;
};

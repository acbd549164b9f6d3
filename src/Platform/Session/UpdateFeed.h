#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace Session {

/// What the update feed offers: a version, its build number and the https page where it can be downloaded.
struct UpdateItem {
    QString version;
    QString build;
    QUrl page;

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;
};

/// Why a check found nothing it could trust.
class UpdateError : public std::exception {
public:
    explicit UpdateError(QString message)
        : m_message(std::move(message))
        , m_bytes(m_message.toUtf8())
    {
    }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_bytes.constData(); }

private:
    QString m_message;
    QByteArray m_bytes;
};

/// The update feed: a small JSON object {"version": "1.2.0", "build": "57", "page": "https://…"} published at the
/// feed address, and beside it, at the address + ".sig", the Ed25519 signature of the feed's exact bytes in base64.
/// Nothing is parsed before the signature holds.
namespace UpdateFeed {

/// The most a feed or a signature may weigh.
inline constexpr qint64 maximumSize = 64 * 1024;

/// https anywhere; plain http only to a loopback host (a feed served on the same machine).
bool isAllowedAddress(const QUrl& url);
/// The signature's address: the feed's with ".sig" appended to its path.
QUrl signatureAddress(const QUrl& feed);
/// A 32-byte Ed25519 public key from its base64 text (blanks around it ignored); none when it is not one.
std::optional<QByteArray> publicKey(const QString& base64);
/// Whether `signatureText` (base64 of 64 bytes, blanks around it ignored) signs exactly `feed` under `key`. Throws
/// Crypto::CryptoError when the crypto component cannot be loaded.
bool verify(const QByteArray& feed, const QByteArray& signatureText, const QByteArray& key);
/// The item of a verified feed. Throws UpdateError when it is not the expected JSON or its page is not https.
UpdateItem parse(const QByteArray& feed);
/// Compares dotted versions number by number, then builds as numbers: <0, 0 or >0.
int compare(const QString& version, const QString& build, const QString& otherVersion, const QString& otherBuild);

} // namespace UpdateFeed

} // namespace Session

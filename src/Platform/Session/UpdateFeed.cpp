/*
 * Holds the rules for trusting and reading an update feed, as plain functions without shared
 * state. A caller checks the address, derives the signature's address from it, decodes the key and
 * verifies the downloaded bytes before handing the same bytes to parse. compare then decides
 * whether the parsed item is newer. Malformed keys and signatures come back as an empty or false
 * result, while a malformed feed throws.
 */
#include "Platform/Session/UpdateFeed.h"

#include "Platform/Crypto/Crypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <arpa/inet.h>

namespace Session::UpdateFeed {

namespace {

// Strict decoding: one character outside the base64 alphabet makes the whole text fail instead of
// being skipped. Empty text decodes to empty bytes, so callers that need a length must check it.
std::optional<QByteArray> fromBase64(const QByteArray& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// A part that is not a number counts as 0. Versions that passed parse have at most nine digits per
// part, well within qint64.
QList<qint64> numbers(const QString& text)
{
    QList<qint64> result;
    for (const QString& part : text.split(u'.'))
        result.append(part.toLongLong());
    return result;
}

} // namespace

bool isAllowedAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    // QUrl has already written an IPv4 host as four decimal numbers and an IPv6 one without brackets.
    const QByteArray host = url.host().toLatin1();
    in_addr v4 {};
    if (::inet_pton(AF_INET, host.constData(), &v4) == 1)
        return ntohl(v4.s_addr) >> 24 == 127;
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, host.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

QUrl signatureAddress(const QUrl& feed)
{
    // Only the path changes, so a query is kept: feed.json?c=1 becomes feed.json.sig?c=1.
    QUrl signature = feed;
    signature.setPath(feed.path() + QStringLiteral(".sig"));
    return signature;
}

std::optional<QByteArray> publicKey(const QString& base64)
{
    const auto key = fromBase64(base64.toLatin1());
    if (!key || key->size() != 32)
        return std::nullopt;
    return key;
}

bool verify(const QByteArray& feed, const QByteArray& signatureText, const QByteArray& key)
{
    const auto signature = fromBase64(signatureText);
    return signature && Crypto::Ed25519::verify(feed, *signature, key);
}

UpdateItem parse(const QByteArray& feed)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(feed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw UpdateError(QStringLiteral("the feed is not a JSON object"));
    const QJsonObject object = document.object();
    static const QRegularExpression versionForm(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    static const QRegularExpression buildForm(QStringLiteral("^[0-9]{1,9}$"));
    UpdateItem item;
    // A missing field or one that is not a string reads as empty, which the patterns below refuse.
    // The build must therefore be "57" in quotes, not the number 57.
    item.version = object.value(QStringLiteral("version")).toString();
    item.build = object.value(QStringLiteral("build")).toString();
    if (!versionForm.match(item.version).hasMatch())
        throw UpdateError(QStringLiteral("the feed has no readable version"));
    if (!buildForm.match(item.build).hasMatch())
        throw UpdateError(QStringLiteral("the feed has no readable build"));
    item.page = QUrl(object.value(QStringLiteral("page")).toString(), QUrl::StrictMode);
    if (!item.page.isValid() || item.page.scheme() != QLatin1String("https") || item.page.host().isEmpty())
        throw UpdateError(QStringLiteral("the feed's download page is not an https address"));
    return item;
}

int compare(const QString& version, const QString& build, const QString& otherVersion, const QString& otherBuild)
{
    const QList<qint64> left = numbers(version);
    const QList<qint64> right = numbers(otherVersion);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // The shorter version is padded with zeros, so 1.2 equals 1.2.0 and the builds decide.
        // Parts compare as numbers: 1.10 is newer than 1.9 because 10 > 9.
        const qint64 a = left.value(i, 0);
        const qint64 b = right.value(i, 0);
        if (a != b)
            return a < b ? -1 : 1;
    }
    const qint64 a = build.toLongLong();
    const qint64 b = otherBuild.toLongLong();
    return a == b ? 0 : (a < b ? -1 : 1);
}

} // namespace Session::UpdateFeed

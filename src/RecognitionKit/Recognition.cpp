/*
 * Builds the outcome of a recognition through factories that keep the kind and its data in step,
 * and derives the link and the clipboard text from them.
 */
#include "RecognitionKit/Recognition.h"

Recognition Recognition::codes(QStringList payloads)
{
    Recognition result;
    result.m_kind = Kind::codes;
    result.m_payloads = std::move(payloads);
    return result;
}

Recognition Recognition::text(QString text)
{
    Recognition result;
    result.m_kind = Kind::text;
    result.m_text = std::move(text);
    return result;
}

Recognition Recognition::nothing()
{
    return Recognition();
}

std::optional<QUrl> Recognition::link() const
{
    if (m_kind != Kind::codes || m_payloads.size() != 1)
        return std::nullopt;
    // Strict mode leaves a malformed address invalid instead of repairing it.
    const QUrl url(m_payloads.first().trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // A URL can be valid without a host.
    if (url.host(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> Recognition::clipboardText() const
{
    switch (m_kind) {
    case Kind::codes:
        return m_payloads.join(QLatin1Char('\n'));
    case Kind::text:
        return m_text;
    // Gives no value at all, which callers can tell from an empty string.
    case Kind::nothing:
        break;
    }
    return std::nullopt;
}

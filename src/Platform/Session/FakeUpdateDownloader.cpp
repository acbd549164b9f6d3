/*
 * Records each requested address, then looks it up: stored bytes are returned, while a stored
 * string or a missing entry is thrown as an UpdateError.
 */
#include "Platform/Session/FakeUpdateDownloader.h"

namespace Session {

QCoro::Task<QByteArray> FakeUpdateDownloader::download(QUrl url)
{
    m_requests.append(url);
    const auto found = m_answers.constFind(url);
    if (found == m_answers.constEnd())
        throw UpdateError(QStringLiteral("%1: host unreachable").arg(url.toString()));
    if (const auto* why = std::get_if<QString>(&*found))
        throw UpdateError(*why);
    co_return std::get<QByteArray>(*found);
}

} // namespace Session

/*
 * Composes the error's text once, at construction, from the members, because the domain and detail
 * parameters have already been moved from.
 */
#include "Platform/Media/AssetWriter.h"

namespace Media {

MediaError::MediaError(QString domain, int code, QString detail)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_detail(std::move(detail))
{
    m_what = (Async::systemCause(m_domain, m_code)
        + (m_detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_detail)))
                 .toStdString();
}

} // namespace Media

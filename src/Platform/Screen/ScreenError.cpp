/*
 * Composes the whole message at construction, because what() returns a pointer into it and must
 * not throw.
 */
#include "Platform/Screen/ScreenError.h"

namespace Screen {

ScreenError::ScreenError(QString domain, int code, QString detail)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_detail(std::move(detail))
{
    QString text = Async::systemCause(m_domain, m_code);
    if (!m_detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_detail);
    m_what = text.toStdString();
}

} // namespace Screen

/*
 * Turns the exception a capture operation ended with into one CaptureError that carries its own
 * text. from sorts the exception by type, the private constructor stores case, domain and code,
 * and description makes a sentence of them.
 */
#include "CaptureKit/CaptureError.h"

#include "Platform/Screen/ScreenError.h"

#include <typeinfo>

CaptureError::CaptureError(Case c)
    : CaptureError(c, QString(), 0)
{
}

CaptureError::CaptureError(Case c, QString domain, qint64 code)
    : m_case(c)
    , m_domain(std::move(domain))
    , m_code(code)
{
    // Built last, because description reads the three members set above; what() then only hands
    // out a pointer into the stored text.
    m_what = description().toStdString();
}

CaptureError CaptureError::system(QString domain, qint64 code)
{
    return CaptureError(Case::system, std::move(domain), code);
}

CaptureError CaptureError::from(std::exception_ptr error)
{
    // The pointer must hold an exception. CaptureError derives from std::exception, so its handler
    // has to stand before the general one or its case would be lost.
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& captureError) {
        return captureError;
    } catch (const Screen::ScreenError& screenError) {
        // Both must match: the same code under another domain stays a system error.
        if (screenError.domain() == Screen::ScreenError::streamDomain
            && screenError.code() == Screen::ScreenError::userDeclined)
            return permissionDenied();
        return system(screenError.domain(), screenError.code());
    } catch (const std::bad_alloc&) {
        return system(QStringLiteral("std::bad_alloc"), 0);
    } catch (const std::exception& other) {
        return system(QString::fromLatin1(typeid(other).name()), 0);
    } catch (...) {
        return system(QStringLiteral("unknown"), 0);
    }
}

QString CaptureError::description() const
{
    const QString name = [this] {
        switch (m_case) {
        case Case::system:
            return Async::systemCause(m_domain, m_code);
        case Case::permissionDenied:
            return QStringLiteral("CaptureError error 1");
        case Case::noDisplays:
            return QStringLiteral("CaptureError error 2");
        case Case::windowUnavailable:
            return QStringLiteral("CaptureError error 3");
        }
        return QString();
    }();
    return QStringLiteral("The operation couldn't be completed. (%1.)").arg(name);
}

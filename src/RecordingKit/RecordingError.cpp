/*
 * Brings failures from several layers into one form: a case plus, for system errors, a domain and
 * a code. New errors are built through the private constructor, which also prepares the text that
 * `what` returns. `from` picks the form by the type of the exception it is given.
 */
#include "RecordingKit/RecordingError.h"

#include "Platform/Async/ErrorText.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Media/AssetWriter.h"
#include "Platform/Screen/ScreenError.h"

#include <cerrno>
#include <typeinfo>

RecordingError::RecordingError(Case c)
    : RecordingError(c, QString(), 0)
{
}

RecordingError::RecordingError(Case c, QString domain, qint64 code)
    : m_case(c)
    , m_domain(std::move(domain))
    , m_code(code)
{
    // Comes last because `description` reads the other members. Storing the text lets `what`
    // return a pointer that lasts as long as the error.
    m_what = description().toStdString();
}

RecordingError RecordingError::system(QString domain, qint64 code)
{
    return RecordingError(Case::system, std::move(domain), code);
}

const RecordingError& RecordingError::avFoundationUnknownError()
{
    static const RecordingError error = system(Media::MediaError::mediaDomain, Media::MediaError::unknown);
    return error;
}

RecordingError RecordingError::from(std::exception_ptr error)
{
    // `error` must not be null, as rethrowing a null pointer is undefined. Handlers are tried in
    // order, so RecordingError and bad_alloc have to stand before std::exception or their case and
    // code would be lost.
    try {
        std::rethrow_exception(error);
    } catch (const RecordingError& recordingError) {
        return recordingError;
    } catch (const Media::MediaError& mediaError) {
        return system(mediaError.domain(), mediaError.code());
    } catch (const Screen::ScreenError& screenError) {
        return system(screenError.domain(), screenError.code());
    } catch (const Files::FileError& fileError) {
        return system(Media::MediaError::posixDomain, fileError.code());
    } catch (const std::bad_alloc&) {
        return system(Media::MediaError::posixDomain, ENOMEM);
    } catch (const std::exception& other) {
        // Nothing but the dynamic type's name, in the compiler's own spelling, is kept here; the
        // message is dropped.
        return system(QString::fromLatin1(typeid(other).name()), 0);
    } catch (...) {
        return system(QStringLiteral("unknown"), 0);
    }
}

QString RecordingError::description() const
{
    // For `noFrames` the finished text reads "The operation couldn't be completed. (RecordingError
    // error 3.)".
    const QString name = [this] {
        switch (m_case) {
        case Case::system:
            return Async::systemCause(m_domain, m_code);
        case Case::permissionDenied:
            return QStringLiteral("RecordingError error 1");
        case Case::displayUnavailable:
            return QStringLiteral("RecordingError error 2");
        case Case::noFrames:
            return QStringLiteral("RecordingError error 3");
        }
        return QString();
    }();
    return QStringLiteral("The operation couldn't be completed. (%1.)").arg(name);
}

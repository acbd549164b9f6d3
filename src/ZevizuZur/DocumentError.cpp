/*
 * Builds the message text once, in the constructor, so that what() can return a pointer into a
 * string the object owns. The factories leave the payload their kind does not use at 0 or empty.
 */
#include "ZevizuZur/DocumentError.h"

DocumentError::DocumentError(Kind kind, qint64 version, QString type)
    : m_kind(kind)
    , m_version(version)
    , m_type(std::move(type))
{
    switch (kind) {
    case Kind::newerVersion:
        m_what = "DocumentError.newerVersion(" + std::to_string(version) + ")";
        break;
    case Kind::unknownAnnotation:
        // Reads the member, since the parameter has been moved from.
        m_what = "DocumentError.unknownAnnotation(\"" + m_type.toStdString() + "\")";
        break;
    case Kind::unknownFill:
        m_what = "DocumentError.unknownFill(\"" + m_type.toStdString() + "\")";
        break;
    }
}

DocumentError DocumentError::newerVersion(qint64 version)
{
    return DocumentError(Kind::newerVersion, version, QString());
}

DocumentError DocumentError::unknownAnnotation(QString type)
{
    return DocumentError(Kind::unknownAnnotation, 0, std::move(type));
}

DocumentError DocumentError::unknownFill(QString type)
{
    return DocumentError(Kind::unknownFill, 0, std::move(type));
}

/*
 * Composes the message of decoding and encoding errors once, in the constructors, so that what()
 * can return stored text without allocating or throwing.
 */
#include "ZevizuZur/CodingError.h"

namespace {

QString kindName(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::dataCorrupted:
        return QStringLiteral("dataCorrupted");
    case DecodingError::Kind::keyNotFound:
        return QStringLiteral("keyNotFound");
    case DecodingError::Kind::valueNotFound:
        return QStringLiteral("valueNotFound");
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("typeMismatch");
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return {};
}

std::string describe(const QString& kind, const QString& path, const QString& description)
{
    const QString where = path.isEmpty() ? QStringLiteral("the top level") : path;
    // Passing all three texts in one arg call keeps a "%1" inside a path or description from being
    // replaced in turn.
    return QStringLiteral("%1 at %2: %3").arg(kind, where, description).toStdString();
}

} // namespace

// The message uses the members because the parameters have been moved from by then; m_what must
// therefore stay declared last.
DecodingError::DecodingError(Kind kind, QString codingPath, QString description)
    : m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_description(std::move(description))
    , m_what(describe(kindName(kind), m_codingPath, m_description))
{
}

EncodingError::EncodingError(QString codingPath, QString description)
    : m_codingPath(std::move(codingPath))
    , m_description(std::move(description))
    , m_what(describe(QStringLiteral("invalidValue"), m_codingPath, m_description))
{
}

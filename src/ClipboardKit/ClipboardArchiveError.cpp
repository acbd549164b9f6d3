/*
 * Builds the archive's errors and their text. Each factory passes on only the detail its case
 * carries, and the constructor renders the text once for later use.
 */
#include "ClipboardKit/ClipboardArchiveError.h"

ClipboardArchiveError::ClipboardArchiveError(Case c, qint64 version, QString decodingError)
    : m_case(c)
    , m_version(version)
    , m_decodingError(std::move(decodingError))
{
    // Runs in the body because description() reads the members initialised above.
    m_what = description().toStdString();
}

ClipboardArchiveError ClipboardArchiveError::newerVersion(qint64 version)
{
    return ClipboardArchiveError(Case::newerVersion, version, QString());
}

ClipboardArchiveError ClipboardArchiveError::undecodable(QString decodingError)
{
    return ClipboardArchiveError(Case::undecodable, 0, std::move(decodingError));
}

ClipboardArchiveError ClipboardArchiveError::unreadable()
{
    return ClipboardArchiveError(Case::unreadable, 0, QString());
}

QString ClipboardArchiveError::description() const
{
    switch (m_case) {
    case Case::newerVersion:
        return QStringLiteral("newerVersion(%1)").arg(m_version);
    case Case::undecodable: {
        QString escaped = m_decodingError;
        // Backslashes go first. In the other order, the backslash added before a quote would
        // itself be doubled, and a"b would end as a\\"b instead of a\"b.
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QStringLiteral("undecodable(\"%1\")").arg(escaped);
    }
    case Case::unreadable:
        return QStringLiteral("unreadable");
    }
    return QString();
}

/*
 * Builds the two texts of a file error: a technical line with the full path, made once at
 * construction, and a translated sentence with only the file name, made on request.
 */
#include "ZevizuZur/CocoaError.h"
#include "Platform/Files/FileNames.h"

#include <QCoreApplication>
#include <QFileInfo>

// m_what reads the members, not the moved-from parameters, and so relies on being declared after
// m_url and m_reason.
CocoaError::CocoaError(Code code, QUrl url, QString reason)
    : m_code(code)
    , m_url(std::move(url))
    , m_reason(reason.isEmpty() ? QStringLiteral("not a readable image") : std::move(reason))
    , m_what(QStringLiteral("%1: %2")
                 .arg(m_url.isLocalFile() ? Files::localPath(m_url) : m_url.toString(), m_reason)
                 .toStdString())
{
}

QString CocoaError::localizedDescription() const
{
    const QString name = QFileInfo(Files::localPath(m_url)).fileName();
    switch (m_code) {
    case fileReadNoPermission:
        return QCoreApplication::translate(
            "CocoaError", "The file “%1” couldn’t be opened because you don’t have permission to view it.")
            .arg(name);
    case fileReadNoSuchFile:
        return QCoreApplication::translate("CocoaError", "The file “%1” couldn’t be opened because there is no such file.")
            .arg(name);
    // A corrupt file shares the final sentence, which also serves any code outside the enum.
    case fileReadCorruptFile:
        break;
    }
    return QCoreApplication::translate("CocoaError", "The file “%1” couldn’t be opened because it isn’t in the correct format.")
        .arg(name);
}

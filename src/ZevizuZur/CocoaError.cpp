#include "ZevizuZur/CocoaError.h"

#include <QCoreApplication>
#include <QFileInfo>

CocoaError::CocoaError(Code code, QUrl url)
    : m_code(code)
    , m_url(std::move(url))
    , m_what(QStringLiteral("CocoaError %1 (%2)").arg(int(code)).arg(m_url.toString()).toStdString())
{
}

QString CocoaError::localizedDescription() const
{
    const QString name = QFileInfo(m_url.toLocalFile()).fileName();
    return QCoreApplication::translate("CocoaError", "The file “%1” couldn’t be opened because it isn’t in the correct format.")
        .arg(name);
}

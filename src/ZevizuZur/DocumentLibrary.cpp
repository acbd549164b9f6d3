#include "ZevizuZur/DocumentLibrary.h"

#include "CoreKit/Log.h"

#include <QUuid>

DocumentLibrary::DocumentLibrary(QString folder)
    : folder(std::move(folder))
{
}

QCoro::Task<QUrl> DocumentLibrary::save(
    AnnotationDocument document, DocumentPackage::Original original, QUrl imageFile, QByteArray writtenBytes)
{
    Q_UNUSED(original);
    const QUrl package = QUrl::fromLocalFile(
        folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".vtdoc"));
    Log::app().info(QStringLiteral("Stand-in: document library, %1×%2 document for %3 (%4 bytes) not stored")
                        .arg(qRound(document.imageSize.width()))
                        .arg(qRound(document.imageSize.height()))
                        .arg(imageFile.toLocalFile())
                        .arg(writtenBytes.size()));
    co_return package;
}

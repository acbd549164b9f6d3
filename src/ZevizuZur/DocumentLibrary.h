#pragma once

#include "ZevizuZur/DocumentStoring.h"

/// The library of editable documents in Documents under the app's data folder.
/// Stand-in: `save` only logs and answers where the package would be; it writes nothing.
class DocumentLibrary final : public DocumentStoring {
public:
    explicit DocumentLibrary(QString folder);

    const QString folder;

    QCoro::Task<QUrl> save(AnnotationDocument document, DocumentPackage::Original original, QUrl imageFile,
        QByteArray writtenBytes) override;
};

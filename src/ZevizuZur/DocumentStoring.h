#pragma once

#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/DocumentLibraryError.h"
#include "ZevizuZur/DocumentPackage.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

/// Storing the editable document of a saved capture, as the capture flow asks for it.
class DocumentStoring {
public:
    virtual ~DocumentStoring() = default;
    /// Stores a new editable document for the image file `imageFile` (whose exact bytes are `writtenBytes`) and
    /// returns the package's URL; throws when the package or its link cannot be written.
    virtual QCoro::Task<QUrl> save(
        AnnotationDocument document, DocumentPackage::Original original, QUrl imageFile, QByteArray writtenBytes)
        = 0;
};

/*
 * Holds two fixed sets of image types; they differ only in tiff, which the compressed set leaves
 * out.
 */
#include "ClipboardKit/PasteboardSnapshot.h"

namespace PasteboardType {

const QSet<QString>& imageTypes()
{
    static const QSet<QString> types { png, tiff, jpeg, heic, gif };
    return types;
}

const QSet<QString>& compressedImageTypes()
{
    static const QSet<QString> types { png, jpeg, heic, gif };
    return types;
}

} // namespace PasteboardType

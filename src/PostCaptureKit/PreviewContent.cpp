/*
 * Builds the card texts by looking up each English source string in the installed translators; the
 * list is positional and must follow PreviewStrings' field order.
 */
#include "PostCaptureKit/PreviewContent.h"

#include <QCoreApplication>

PreviewStrings PreviewStrings::localized()
{
    auto tr = [](const char* text) { return QCoreApplication::translate("PreviewStrings", text); };
    return PreviewStrings {
        tr("Capture preview"),
        tr("Copy"),
        tr("Copied"),
        tr("Save"),
        tr("Saved"),
        tr("Show in Finder"),
        tr("Edit"),
        tr("Pin"),
        tr("Close"),
    };
}

#include "CaptureKit/CapturePreferences.h"

#include "Platform/Files/XdgPaths.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

// Keys, spelled as the members.
const QString kSaveFolder = QStringLiteral("saveFolder");
const QString kFormat = QStringLiteral("format");
const QString kCopyToClipboard = QStringLiteral("copyToClipboard");
const QString kSaveAutomatically = QStringLiteral("saveAutomatically");
const QString kHideDesktopIcons = QStringLiteral("hideDesktopIcons");
const QString kHideDesktopWidgets = QStringLiteral("hideDesktopWidgets");
const QString kIncludeWindowShadow = QStringLiteral("includeWindowShadow");
const QString kShowPreview = QStringLiteral("showPreview");
const QString kPreviewCloseDelay = QStringLiteral("previewCloseDelay");
const QString kOpenEditorAfterCapture = QStringLiteral("openEditorAfterCapture");
const QString kSaveEditableDocument = QStringLiteral("saveEditableDocument");
const QString kJoinsRecognizedLines = QStringLiteral("joinsRecognizedLines");
const QString kRestoresPins = QStringLiteral("restoresPins");

void readBool(const QJsonObject& object, const QString& key, bool& member)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        member = value.toBool();
}

std::optional<QUrl> folderUrl(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    // The member is a folder on this machine; anything else could never be written to, and a relative or
    // empty URL would silently land captures in whatever the working directory happens to be.
    if (!url.isValid() || !url.isLocalFile() || !QDir::isAbsolutePath(url.toLocalFile()))
        return std::nullopt;
    return url;
}

} // namespace

QUrl CapturePreferences::defaultSaveFolder()
{
    // picturesDirectory() already falls back to ~/Pictures when the user has no Pictures folder configured.
    return QUrl::fromLocalFile(Files::picturesDirectory() + QStringLiteral("/Vantorelle"));
}

QUrl CapturePreferences::captureFolder() const
{
    return saveFolder ? *saveFolder : defaultSaveFolder();
}

QJsonObject CapturePreferences::toJson() const
{
    QJsonObject object;
    if (saveFolder)
        object[kSaveFolder] = saveFolder->toString(QUrl::FullyEncoded);
    object[kFormat] = format.rawValue();
    object[kCopyToClipboard] = copyToClipboard;
    object[kSaveAutomatically] = saveAutomatically;
    object[kHideDesktopIcons] = hideDesktopIcons;
    object[kHideDesktopWidgets] = hideDesktopWidgets;
    object[kIncludeWindowShadow] = includeWindowShadow;
    object[kShowPreview] = showPreview;
    object[kPreviewCloseDelay] = previewCloseDelay.rawValue();
    object[kOpenEditorAfterCapture] = openEditorAfterCapture;
    object[kSaveEditableDocument] = saveEditableDocument;
    object[kJoinsRecognizedLines] = joinsRecognizedLines;
    object[kRestoresPins] = restoresPins;
    return object;
}

CapturePreferences CapturePreferences::fromJson(const QJsonObject& object)
{
    CapturePreferences result;
    result.saveFolder = folderUrl(object.value(kSaveFolder));
    if (const QJsonValue value = object.value(kFormat); value.isString()) {
        if (const auto format = ImageFormat::fromRawValue(value.toString()))
            result.format = *format;
    }
    readBool(object, kCopyToClipboard, result.copyToClipboard);
    readBool(object, kSaveAutomatically, result.saveAutomatically);
    readBool(object, kHideDesktopIcons, result.hideDesktopIcons);
    readBool(object, kHideDesktopWidgets, result.hideDesktopWidgets);
    readBool(object, kIncludeWindowShadow, result.includeWindowShadow);
    readBool(object, kShowPreview, result.showPreview);
    if (const QJsonValue value = object.value(kPreviewCloseDelay); value.isDouble()) {
        // JSON numbers arrive as doubles: only a whole number can name a case.
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
            if (const auto delay = PreviewCloseDelay::fromRawValue(qint64(number)))
                result.previewCloseDelay = *delay;
        }
    }
    readBool(object, kOpenEditorAfterCapture, result.openEditorAfterCapture);
    readBool(object, kSaveEditableDocument, result.saveEditableDocument);
    readBool(object, kJoinsRecognizedLines, result.joinsRecognizedLines);
    readBool(object, kRestoresPins, result.restoresPins);
    return result;
}

QByteArray CapturePreferences::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<CapturePreferences> CapturePreferences::decoded(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

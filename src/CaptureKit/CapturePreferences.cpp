/*
 * Converts the capture settings to and from JSON and derives the save folder and capture options
 * from them. encoded and decoded share the single table of captureFields, so both directions use
 * the same keys and conversions. A stored folder has to pass folderUrl before it is accepted, and
 * captureFolder supplies the default when none is set.
 */
#include "CaptureKit/CapturePreferences.h"

#include "CoreKit/JsonFields.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/XdgPaths.h"

#include <QDir>
#include <QJsonDocument>

namespace {

std::optional<QUrl> folderUrl(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    // The member is a folder on this machine; anything else could never be written to, and a relative or
    // empty URL would silently land captures in whatever the working directory happens to be.
    if (!url.isValid() || !url.isLocalFile() || !QDir::isAbsolutePath(Files::localPath(url)))
        return std::nullopt;
    return url;
}

// Ties each JSON key to its member and converter. A new setting needs an entry here, or it is
// neither stored nor loaded; a renamed key leaves values stored under the old one unread.
const auto& captureFields()
{
    using namespace JsonFields;
    using P = CapturePreferences;
    // Built on the first call and kept for the life of the program, so returning a reference is
    // valid. The folder is written fully encoded, a space as %20, so that the strict parsing in
    // folderUrl accepts it again.
    static const auto table = std::make_tuple(
        field("saveFolder", &P::saveFolder,
            optional(custom([](const QUrl& url) { return url.toString(QUrl::FullyEncoded); }, folderUrl))),
        field("format", &P::format, RawCase<ImageFormat> {}), field("copyToClipboard", &P::copyToClipboard, Boolean {}),
        field("saveAutomatically", &P::saveAutomatically, Boolean {}),
        field("hideDesktopIcons", &P::hideDesktopIcons, Boolean {}),
        field("hideDesktopWidgets", &P::hideDesktopWidgets, Boolean {}),
        field("includeWindowShadow", &P::includeWindowShadow, Boolean {}),
        field("showPreview", &P::showPreview, Boolean {}),
        field("previewCloseDelay", &P::previewCloseDelay, RawCase<PreviewCloseDelay> {}),
        field("openEditorAfterCapture", &P::openEditorAfterCapture, Boolean {}),
        field("saveEditableDocument", &P::saveEditableDocument, Boolean {}),
        field("joinsRecognizedLines", &P::joinsRecognizedLines, Boolean {}),
        field("restoresPins", &P::restoresPins, Boolean {}));
    return table;
}

} // namespace

QUrl CapturePreferences::defaultSaveFolder()
{
    // picturesDirectory() already falls back to ~/Pictures when the user has no Pictures folder configured.
    return Files::fileUrl(Files::picturesDirectory() + QStringLiteral("/Vantorelle"));
}

QUrl CapturePreferences::captureFolder() const
{
    // The chosen folder is returned as it is, without checking that it exists.
    return saveFolder ? *saveFolder : defaultSaveFolder();
}

CaptureOptions CapturePreferences::captureOptions() const
{
    CaptureOptions options;
    options.hideDesktopIcons = hideDesktopIcons;
    options.hideDesktopWidgets = hideDesktopWidgets;
    return options;
}

QByteArray CapturePreferences::encoded() const
{
    return JsonFields::encoded(*this, captureFields());
}

std::optional<CapturePreferences> CapturePreferences::decoded(const QByteArray& bytes)
{
    return JsonFields::decoded<CapturePreferences>(bytes, captureFields());
}

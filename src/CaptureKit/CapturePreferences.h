#pragma once

#include "CaptureKit/CaptureOptions.h"
#include "CaptureKit/ImageFormat.h"
#include "CaptureKit/PreviewCloseDelay.h"

#include <QByteArray>
#include <QUrl>

#include <optional>

/// The capture settings. A plain value: copy it freely, also to other threads.
/// Stored as compact JSON whose keys are the member names; reading keeps the default for every member that is
/// missing or unreadable, so values written by older or newer versions load as far as they can.
struct CapturePreferences {
    /// The folder chosen by the user (a file URL); none means the default folder.
    std::optional<QUrl> saveFolder;
    ImageFormat format = ImageFormat::png;
    bool copyToClipboard = true;
    bool saveAutomatically = true;
    bool hideDesktopIcons = false;
    bool hideDesktopWidgets = false;
    bool includeWindowShadow = true;
    bool showPreview = true;
    PreviewCloseDelay previewCloseDelay = PreviewCloseDelay::tenSeconds;
    bool openEditorAfterCapture = false;
    bool saveEditableDocument = true;
    /// Text capture joins the lines of a paragraph; otherwise each line of the image stays a line.
    bool joinsRecognizedLines = false;
    bool restoresPins = true;

    /// The user's Pictures folder plus "Vantorelle". Not created here: the first file written into it creates it.
    static QUrl defaultSaveFolder();
    /// `saveFolder` when set, else the default folder. Every reader that needs the folder takes it this way.
    QUrl captureFolder() const;
    /// What a capture leaves out by these settings: the two desktop switches, and no own window kept yet (the flows
    /// add the open pins before they capture).
    CaptureOptions captureOptions() const;

    /// The stored form: UTF-8 JSON of one object, compact; "saveFolder" only when one is chosen.
    QByteArray encoded() const;
    /// None when the bytes are not JSON or the top-level value is not an object; otherwise member by member,
    /// keeping the default for each key that is absent, null or unreadable.
    static std::optional<CapturePreferences> decoded(const QByteArray& bytes);

    friend bool operator==(const CapturePreferences&, const CapturePreferences&) = default;
};

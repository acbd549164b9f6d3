#pragma once

#include "ZevizuZur/AnnotationDocument.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QUrl>

#include <functional>
#include <optional>

class EditorWindowController;

/// What the app opens an editor window on. The editor keeps its own copy and never changes the app's.
struct EditorInput {
    /// The picture to annotate, at full pixel resolution; the editor never draws into it.
    QImage image;
    /// Pixels per point; becomes the scale of a new document and of every output.
    double scale = 1;
    /// Whether an output may keep transparency (it does only when its rendered image has alpha).
    bool transparent = false;
    /// The image file the picture lives in; absent for a capture that was not saved.
    std::optional<QUrl> fileURL;
    /// The editable-document package of that image, when one is known.
    std::optional<QUrl> documentURL;
    /// The document to resume; absent: a fresh document of the image.
    std::optional<AnnotationDocument> document;
    /// The display the window opens on; absent: the main screen.
    std::optional<quint32> displayID;
};

/// What the editor hands to the app's copy, save and pin. Made whole by the editor and not changed afterwards
/// (the members stay assignable only so that the record travels through tasks).
struct EditorOutput {
    /// The finished picture: annotations, crop and background.
    QImage image;
    double scale = 1;
    /// The input's `transparent` and the finished picture has alpha.
    bool transparent = false;
    /// The file the editor stands for now.
    std::optional<QUrl> fileURL;
    /// The input's image, unchanged.
    QImage original;
    /// The document exactly as it was rendered.
    AnnotationDocument document;
    std::optional<QUrl> documentURL;
};

/// What the app's save answers when it wrote the image.
struct EditorSaveResult {
    QUrl fileURL;
    std::optional<QUrl> documentURL;
    /// False when the image was written but its editable document was not (the app has told the user).
    bool isComplete = true;
};

/// The commands the editor's toolbar, canvas and keys send to the window controller.
enum class EditorCommand { copy, save, toggleBackgroundPanel };

/// The app's side of an editor window. Every closure runs on the GUI thread; the controller holds none of the app's
/// objects beyond them.
struct EditorActions {
    /// Puts the output on the clipboard; true when that worked.
    std::function<QCoro::Task<bool>(EditorOutput)> copy;
    /// Writes the output's image (over its file, or a new capture file) and its editable document; none when
    /// nothing was written.
    std::function<QCoro::Task<std::optional<EditorSaveResult>>(EditorOutput)> save;
    /// Pins the output's image where the editor window is (its frame in global display space).
    std::function<void(EditorOutput, QRectF)> pin;
    /// The window has closed; the app forgets the controller.
    std::function<void(EditorWindowController*)> closed;
    /// A copy or save found nothing to hand over because the finished picture could not be rendered; the app shows
    /// its copy or save alert. The window keeps its state.
    std::function<void(EditorCommand)> failed;
};

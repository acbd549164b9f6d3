/*
 * Takes a finished capture through copying, saving, the editable document and then the editor or a
 * preview card, as the preferences ask, and serves the later actions of cards and editors.
 * Encoding runs on a worker, and the steps are coroutines that resume once it is done. In the
 * automatic route a failing step is recorded and the next one still runs; the errors are shown at
 * the end. Actions picked on a card report their own failures at once. A card's closures hold a
 * weak pointer to the service, because a card can outlast it.
 */
#include "App/Output/CaptureOutput.h"

#include "App/Common/AlertPresenter.h"
#include "App/Common/FailureText.h"
#include "CaptureKit/ImageEncoder.h"
#include "ClipboardKit/ClipboardHistory.h"
#include "CoreKit/Log.h"
#include "PinKit/PinGeometry.h"
#include "Platform/Async/ErrorText.h"
#include "Platform/Async/Run.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/StagedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

const QString pngType = QStringLiteral("public.png");

QCoro::Task<bool> copyAction(QPointer<CaptureOutput> weak, PreviewContent content)
{
    // A video is copied as a reference to its file; everything else, including a video without a
    // file, goes on as the card's image.
    if (weak && content.video && content.fileURL)
        co_return weak->copyFile(*content.fileURL);
    auto task = copyImageIfAlive(weak, content.image, content.scale);
    co_return co_await task;
}

} // namespace

CaptureOutput::CaptureOutput(
    CapturePreferencesStore& preferences, ClipboardHistory& clipboard, Environment environment, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clipboard(clipboard)
    , m_env(std::move(environment))
    , m_previews(m_env.previewsDirectory, *m_env.clock)
{
    if (!m_env.encode)
        m_env.encode = &ImageEncoder::encode;
    if (!m_env.write) {
        // The writer is captured by value, so this closure refers to nothing in the service.
        m_env.write = [writer = m_writer](QByteArray data, ImageFormat format, QDateTime date, QUrl folder) {
            return writer.write(data, format, date, folder);
        };
    }

    // The card labels: "Capture preview", "Copy", "Copied", "Save", "Saved", "Show in Finder", "Edit", "Pin",
    // "Close", in the interface language.
    m_strings = PreviewStrings::localized();

    QPointer<CaptureOutput> weak(this);
    // These two groups differ: the service is watched through the weak pointer, but the workspace,
    // editors and trims are plain pointers. Showing in the file manager and opening a link use the
    // workspace without any check, so it has to outlive the closures.
    FileManager::FileManager* workspace = &m_env.workspace;
    EditorOpening* editors = &m_env.editors;
    TrimOpening* trims = &m_env.trims;
    const std::function<void()> activate = m_env.activate;
    // The stack keeps these closures for its life; the coroutines take everything by value so that none of them
    // refers to a closure object while suspended.
    m_actions.copy = [weak](PreviewContent content) { return copyAction(weak, std::move(content)); };
    m_actions.save = [weak](PreviewContent content) {
        return saveImageIfAlive(weak, content.image, content.transparent, content.scale);
    };
    m_actions.showInFinder = [workspace](QUrl file) { workspace->revealInFileManager(file); };
    m_actions.edit = [weak, editors, trims, activate](PreviewContent content) {
        // The app comes forward even when the service is gone, as the card asked for it.
        if (activate)
            activate();
        if (!weak)
            return;
        // An image goes to the editor and a video to the trimmer; a video without a file does
        // nothing. This closure returns nothing to wait on, so the coroutines are spawned instead
        // of awaited.
        if (!content.video)
            Async::spawn(Log::app(), QStringLiteral("Editing a card"), editors->edit(content));
        else if (content.fileURL)
            Async::spawn(Log::app(), QStringLiteral("Trimming a card's video"),
                trims->open(*content.fileURL, content.displayID));
    };
    m_actions.pin = [weak](PreviewContent content) {
        if (weak)
            weak->pin(content);
    };
    m_actions.open = [workspace](QUrl url) { workspace->openURL(url); };
    // Needs only the folder's rules, not the service, so a card closing late still cleans up.
    m_actions.closed = [previews = m_previews](PreviewContent content) {
        // Only the temporary file is dropped. A file saved to the capture folder stays when its
        // card closes.
        if (content.temporaryFileURL)
            previews.discard(*content.temporaryFileURL);
    };
}

CaptureOutput::~CaptureOutput() = default;

// ---- the route of a new capture ----

PreviewContent CaptureOutput::previewContent(const Capture& capture, const Products& products)
{
    PreviewContent content;
    content.image = capture.image;
    content.scale = capture.scale;
    content.displayID = capture.displayID;
    content.transparent = capture.transparent;
    // At most one of the two files is set, as process writes either to the capture folder or to a
    // temporary folder. Both are empty when that write failed, and the card then has just the
    // image.
    content.fileURL = products.fileURL;
    content.temporaryFileURL = products.temporaryFileURL;
    content.sourceFrame = capture.sourceFrame;
    content.windowFrame = capture.windowFrame;
    return content;
}

QCoro::Task<QByteArray> CaptureOutput::encodeInBackground(
    QImage image, ImageFormat format, bool transparent, double scale)
{
    // The job owns copies of the encoder and the image, so it reads nothing from the service while
    // it runs on the worker. An exception from the encoder comes out at the await below.
    auto encoding = Async::onWorker([encode = m_env.encode, image = std::move(image), format, transparent, scale]() {
        return encode(image, format, transparent, scale);
    });
    co_return co_await encoding;
}

QCoro::Task<QUrl> CaptureOutput::saveDocument(
    QImage image, double scale, QUrl file, QByteArray written, std::optional<QByteArray> pngBytes)
{
    // The document keeps its original as PNG, and the cheapest source wins: the saved file if it
    // is a PNG, then PNG bytes made earlier, then the image itself. For a JPEG saved with copying
    // switched on, that is the bytes made for the clipboard.
    DocumentPackage::Original original;
    if (ImageFormat::fromFileExtension(QFileInfo(Files::localPath(file)).suffix()) == ImageFormat(ImageFormat::png))
        original = DocumentPackage::Original::fromPNGFile(file);
    else if (pngBytes)
        original = DocumentPackage::Original::fromPNGData(*pngBytes);
    else
        original = DocumentPackage::Original::fromImage(image);
    AnnotationDocument document;
    // The size is in pixels; the scale is stored beside it and not divided out.
    document.imageSize = QSizeF(image.width(), image.height());
    document.scale = scale;
    auto task = m_env.documents.save(document, original, file, written);
    co_return co_await task;
}

QCoro::Task<CaptureOutput::Products> CaptureOutput::process(
    Capture capture, CapturePreferences preferences, QDateTime date)
{
    Products products;
    // Filled by the copy step and reused by the later steps. It stays set when the encoding worked
    // but the clipboard write threw, and stays empty when the encoding itself failed, in which
    // case saving tries its own encoding.
    std::optional<QByteArray> pngBytes;

    if (preferences.copyToClipboard) {
        try {
            auto task = encodeInBackground(capture.image, ImageFormat::png, false, capture.scale);
            pngBytes = co_await task;
            m_clipboard.writeToPasteboard({ PasteboardData { pngType, *pngBytes } });
        } catch (...) {
            // Recorded rather than thrown, so a failed copy does not stop the capture from being
            // saved or shown.
            products.copyError = std::current_exception();
        }
    }

    if (preferences.saveAutomatically) {
        std::optional<QByteArray> bytes;
        try {
            // With copying on and PNG as the format, one encoding serves both the clipboard and
            // the file.
            if (preferences.format == ImageFormat::png && pngBytes) {
                bytes = pngBytes;
            } else {
                auto task = encodeInBackground(capture.image, preferences.format, capture.transparent, capture.scale);
                bytes = co_await task;
            }
            auto writeTask = m_env.write(*bytes, preferences.format, date, preferences.captureFolder());
            products.fileURL = co_await writeTask;
        } catch (...) {
            products.saveError = std::current_exception();
        }
        // The document belongs to a saved image, so it is tried only after the write gave a file.
        // A document error therefore never comes together with a save error.
        if (products.fileURL && preferences.saveEditableDocument) {
            try {
                auto task = saveDocument(capture.image, capture.scale, *products.fileURL, *bytes, pngBytes);
                products.documentURL = co_await task;
            } catch (...) {
                products.documentError = std::current_exception();
            }
        }
    } else if (preferences.showPreview && !preferences.openEditorAfterCapture) {
        // Reached only when automatic saving is off and a card will be shown, so that the card has
        // a file to offer. Automatic saving that fails does not fall back to this.
        try {
            QByteArray bytes;
            if (preferences.format == ImageFormat::png && pngBytes) {
                bytes = *pngBytes;
            } else {
                auto task = encodeInBackground(capture.image, preferences.format, capture.transparent, capture.scale);
                bytes = co_await task;
            }
            // Each preview gets a folder from the previews directory, and the card's closed action
            // discards the file again.
            const QUrl folder = Files::fileUrl(m_previews.makeFolder());
            auto writeTask = m_env.write(bytes, preferences.format, date, folder);
            products.temporaryFileURL = co_await writeTask;
        } catch (...) {
            // Only logged, with no alert: the card is still shown, with the image and no file.
            Log::capture().error(
                QStringLiteral("Temporary file for the preview failed: ") + Async::errorText(std::current_exception()));
        }
    }

    // The editor wins over the preview when both are switched on. It opens even after a failed
    // save, then without a file.
    if (preferences.openEditorAfterCapture) {
        EditorInput input;
        input.image = capture.image;
        input.scale = capture.scale;
        input.displayID = capture.displayID;
        input.transparent = capture.transparent;
        input.fileURL = products.fileURL;
        input.documentURL = products.documentURL;
        m_env.editors.open(input);
    } else if (preferences.showPreview) {
        // Without a close delay, none is passed on to the card.
        const auto delay = preferences.previewCloseDelay.duration();
        m_env.preview.show(
            previewContent(capture, products), delay ? std::optional<Async::Duration>(*delay) : std::nullopt);
    }
    co_return products;
}

QCoro::Task<> CaptureOutput::deliver(QImage image, quint32 displayID, double scale)
{
    QPointer<CaptureOutput> self(this);
    Capture capture;
    capture.image = std::move(image);
    capture.scale = scale;
    capture.displayID = displayID;
    // The preferences and the date are read once here and passed by value, so a setting changed
    // while the capture is being encoded does not affect it halfway through.
    auto processTask = process(std::move(capture), m_preferences.preferences(), m_env.now());
    const Products products = co_await processTask;
    // The service may have been destroyed during the wait. Reporting uses its members, so the
    // products are dropped in that case.
    if (!self)
        co_return;
    auto reportTask = reportStepErrors(products);
    co_await reportTask;
}

// ---- one step at a time ----

QCoro::Task<bool> CaptureOutput::copyPNG(QImage image, double scale)
{
    // Encoding suspends this coroutine, and the clipboard may only be used afterwards if the
    // service still exists. A failed encoding leaves as an exception, which copyImage turns into
    // an alert.
    QPointer<CaptureOutput> self(this);
    auto task = encodeInBackground(std::move(image), ImageFormat::png, false, scale);
    const QByteArray bytes = co_await task;
    if (!self)
        co_return false;
    co_return m_clipboard.writeToPasteboard({ PasteboardData { pngType, bytes } });
}

QCoro::Task<bool> CaptureOutput::copyImage(QImage image, double scale)
{
    QPointer<CaptureOutput> self(this);
    bool copied = false;
    // C++ does not allow co_await inside a catch block, so the error is kept here and reported
    // after it. The other steps that await a report do the same.
    std::exception_ptr failure;
    try {
        auto task = copyPNG(std::move(image), scale);
        copied = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is reported once the service is gone; the caller just gets false.
    if (failure && self) {
        auto task = reportFailure(Step::copy, failure);
        co_await task;
    }
    co_return copied;
}

QCoro::Task<std::optional<QUrl>> CaptureOutput::saveImage(QImage image, bool transparent, double scale)
{
    // One snapshot decides the format, the folder and whether a document is made, even if the
    // settings change during the waits.
    const CapturePreferences preferences = m_preferences.preferences();
    QByteArray bytes;
    QUrl file;
    std::exception_ptr failure;
    try {
        auto task = encodeInBackground(image, preferences.format, transparent, scale);
        bytes = co_await task;
        auto writeTask = m_env.write(bytes, preferences.format, m_env.now(), preferences.captureFolder());
        file = co_await writeTask;
    } catch (...) {
        failure = std::current_exception();
    }
    // Without an image file there is nothing to attach a document to, so the step ends here with
    // no URL.
    if (failure) {
        auto task = reportFailure(Step::save, failure);
        co_await task;
        co_return std::nullopt;
    }
    if (preferences.saveEditableDocument) {
        try {
            // No PNG bytes are at hand here, so for any format but PNG the document's original is
            // made from the image.
            auto task = saveDocument(image, scale, file, bytes, std::nullopt);
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed document is reported, but the file is still returned below, because the image
        // itself was saved.
        if (failure) {
            auto task = reportFailure(Step::document, failure);
            co_await task;
        }
    }
    co_return file;
}

bool CaptureOutput::copyFile(const QUrl& file)
{
    // The same file is offered in two forms: a receiver of files takes the percent-encoded URL and
    // a text field the plain name. For "my clip.mp4" the URL ends in "my%20clip.mp4" and the text
    // is "my clip.mp4".
    return m_clipboard.writeToPasteboard({
        PasteboardData { QStringLiteral("public.file-url"), file.toString(QUrl::FullyEncoded).toUtf8() },
        PasteboardData { QStringLiteral("public.utf8-plain-text"), file.fileName().toUtf8() },
    });
}

void CaptureOutput::pin(const PreviewContent& content)
{
    PinContent pin { content.image, content.scale, content.transparent, content.fileURL };
    std::optional<QRectF> frame = content.sourceFrame;
    // The exact source frame is preferred. A window capture without one gets its frame worked out
    // from the window, as its image also holds the shadow around it.
    if (!frame && content.windowFrame)
        frame = windowImageFrame(content.image, *content.windowFrame, content.scale);
    // The frame is flipped vertically against the main display's height before the pins get it.
    // With neither frame known, none is passed.
    if (frame)
        frame = ScreenGeometry::flip(*frame, m_env.mainDisplayHeight());
    m_env.pins.pin(pin, frame, std::nullopt);
}

void CaptureOutput::edit(const PreviewContent& content)
{
    // Runs the same closure as the card's button, so both bring the app forward and choose between
    // editor and trimmer alike.
    m_actions.edit(content);
}

void CaptureOutput::revealInFileManager(const QUrl& file)
{
    m_env.workspace.revealInFileManager(file);
}

QRectF CaptureOutput::windowImageFrame(const QImage& image, const QRectF& windowFrame, double scale)
{
    // A scale of zero or less counts as 1, which keeps the divisions below valid.
    const double safeScale = scale > 0 ? scale : 1;
    const QSizeF imageSize(image.width() / safeScale, image.height() / safeScale);
    // Where no clear shadow edge is found, the window is taken to sit in the middle of its shadow.
    const auto insets = PinGeometry::windowShadowInsets(image, windowFrame.size(), safeScale);
    // Example without insets: a 1200 by 1000 pixel image at scale 2 measures 600 by 500. Around a
    // 400 by 300 window at (300, 200) that leaves 100 on the left and 100 on top, so the result is
    // (200, 100) with size 600 by 500.
    const double left = insets ? insets->first : (imageSize.width() - windowFrame.width()) / 2;
    const double top = insets ? insets->second : (imageSize.height() - windowFrame.height()) / 2;
    return QRectF(windowFrame.x() - left, windowFrame.y() - top, imageSize.width(), imageSize.height());
}

void CaptureOutput::discardTemporaryFile(const PreviewContent& content)
{
    if (content.temporaryFileURL)
        m_previews.discard(*content.temporaryFileURL);
}

void CaptureOutput::removePreviews()
{
    m_previews.removeAll();
}

// ---- an editor's save ----

namespace {

/// The format of the editor's own file when it has one of a known kind.
std::optional<ImageFormat> ownFormat(const EditorOutput& output)
{
    // Empty for an editor without a file and for an extension that is not known; both save
    // functions then write a new file in the preferred format.
    return output.fileURL ? ImageFormat::fromFileExtension(QFileInfo(output.fileURL->path()).suffix()) : std::nullopt;
}

} // namespace

QCoro::Task<CaptureOutput::Written> CaptureOutput::writeEditedImage(EditorOutput output, CapturePreferences preferences)
{
    // An editor with its own file overwrites it in that file's format, whatever format the
    // preferences name.
    if (const std::optional<ImageFormat> own = ownFormat(output)) {
        const QString path = Files::localPath(*output.fileURL);
        auto task = Async::onWorker([encode = m_env.encode, image = output.image, format = *own,
                                        transparent = output.transparent, scale = output.scale, path]() {
            // Encoding comes first: if it throws, the replacement is not reached and the existing
            // file keeps its content.
            const QByteArray bytes = encode(image, format, transparent, scale);
            // A link is followed: its target gets the new bytes and the link stays a link.
            Files::atomicReplace(path, bytes);
            return qint64(bytes.size());
        });
        const qint64 size = co_await task;
        // The last value tells whether the editor's own file was overwritten (true) or a new one
        // was created (false).
        co_return Written { *output.fileURL, *own, size, true };
    }
    const ImageFormat format = preferences.format;
    auto encodeTask = encodeInBackground(output.image, format, output.transparent, output.scale);
    const QByteArray bytes = co_await encodeTask;
    auto writeTask = m_env.write(bytes, format, m_env.now(), preferences.captureFolder());
    const QUrl file = co_await writeTask;
    co_return Written { file, format, qint64(bytes.size()), false };
}

QCoro::Task<std::pair<DocumentLibrary::SavedImage, CaptureOutput::Written>> CaptureOutput::writeEditedImageWithDocument(
    EditorOutput output, CapturePreferences preferences, DocumentLibrary library)
{
    const std::optional<ImageFormat> own = ownFormat(output);
    const ImageFormat format = own.value_or(preferences.format);
    // The document needs the picture as it was before editing, so this takes the output's original
    // and not its edited image.
    DocumentPackage::Original original = DocumentPackage::Original::fromImage(output.original);
    if (output.documentURL) {
        const QString kept = QDir(Files::localPath(*output.documentURL)).filePath(DocumentPackage::originalName);
        // A PNG already kept in the existing document is used as it is, which spares encoding the
        // original again.
        if (QFileInfo(kept).isFile())
            original = DocumentPackage::Original::fromPNGFile(Files::fileUrl(kept));
    }
    const QUrl folder = preferences.captureFolder();
    // Encoding, staging and placing run as one worker job with everything captured by value. The
    // date is read here, before the job starts, so the name looked up for staging and the final
    // placing use the same one.
    auto task = Async::onWorker([library, writer = m_writer, encode = m_env.encode, output, original, format, own,
                                    folder, date = m_env.now()]() {
        QByteArray bytes;
        std::optional<Files::StagedFile> staged;
        try {
            bytes = encode(output.image, format, output.transparent, output.scale);
            staged.emplace(own ? Files::localPath(*output.fileURL) : writer.firstPathNow(format, date, folder), bytes);
        } catch (...) {
            // Marks a failure to encode or stage the image. Errors from the library's save below
            // pass through unwrapped, so a caller can tell the two apart.
            throw ImageFailure(std::current_exception());
        }
        // The library calls this to move the staged image into place. It refers to locals of this
        // job, so it must not be kept or called after saveWithImageNow has returned.
        const DocumentLibrary::Placement place = [&](Files::StagedFile& image) {
            // A new file is placed by the writer, which returns the path it really got; the
            // editor's own file keeps its path.
            if (!own)
                return writer.placeNow(image, format, date, folder);
            // A link is followed: its target gets the new bytes and the link stays a link.
            image.replaceTarget();
            return Files::localPath(*output.fileURL);
        };
        const DocumentLibrary::SavedImage saved = library.saveWithImageNow(output.document, original, *staged, bytes, place);
        // The URL comes from the library's result, not from the path used for staging, since
        // placing decides the final one.
        return std::make_pair(saved, Written { saved.image, format, qint64(bytes.size()), own.has_value() });
    });
    co_return co_await task;
}

// ---- failures ----

QString CaptureOutput::stepName(Step step)
{
    // These names go into the log and stay untranslated; failureTitle has the translated wording
    // for the user.
    switch (step) {
    case Step::capture:
        return QStringLiteral("capture");
    case Step::copy:
        return QStringLiteral("copy");
    case Step::save:
        return QStringLiteral("save");
    case Step::document:
        return QStringLiteral("document");
    }
    return {};
}

QString CaptureOutput::failureTitle(Step step)
{
    switch (step) {
    case Step::capture:
        return tr("Couldn't capture the screen");
    case Step::copy:
        return tr("Couldn't copy the capture");
    case Step::save:
        return tr("Couldn't save the capture");
    case Step::document:
        return tr("Couldn't save the editable document");
    }
    return {};
}

QCoro::Task<> CaptureOutput::reportFailure(Step step, std::exception_ptr error)
{
    // Logged before the alert, so the entry exists while the alert is still open. The log gets the
    // error's own text and the user a message made for reading.
    Log::capture().error(QStringLiteral("Capture step %1 failed: %2").arg(stepName(step), Async::errorText(error)));
    auto task = m_env.alerts.showWarning(failureTitle(step), FailureText::userMessage(error));
    co_await task;
}

QCoro::Task<> CaptureOutput::reportStepErrors(const Products& products)
{
    // Copied: the alerts wait for the user, and the caller's record may not outlive them.
    const Products errors = products;
    // The alerts come one after another, each awaited before the next. After process there are at
    // most two, as a save error rules out a document error.
    if (errors.copyError) {
        auto task = reportFailure(Step::copy, errors.copyError);
        co_await task;
    }
    if (errors.saveError) {
        auto task = reportFailure(Step::save, errors.saveError);
        co_await task;
    }
    if (errors.documentError) {
        auto task = reportFailure(Step::document, errors.documentError);
        co_await task;
    }
}

QCoro::Task<bool> copyImageIfAlive(QPointer<CaptureOutput> output, QImage image, double scale)
{
    // Checked before the first use of the service; copyImage keeps its own guard for the waits
    // that follow.
    if (!output)
        co_return false;
    auto copying = output->copyImage(std::move(image), scale);
    co_return co_await copying;
}

QCoro::Task<std::optional<QUrl>> saveImageIfAlive(
    QPointer<CaptureOutput> output, QImage image, bool transparent, double scale)
{
    // An empty result means either that the service is gone or that saving failed, and only the
    // second has shown an alert.
    if (!output)
        co_return std::nullopt;
    auto saving = output->saveImage(std::move(image), transparent, scale);
    co_return co_await saving;
}

#pragma once

#include "App/Output/PreviewsFolder.h"
#include "App/Common/TrimOpening.h"
#include "CaptureKit/CaptureFileWriter.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "CaptureKit/ScreenGeometry.h"
#include "PinKit/Pinning.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "ZevizuZur/DocumentLibrary.h"
#include "ZevizuZur/DocumentStoring.h"
#include "ZevizuZur/EditorOpening.h"
#include "ZevizuZur/EditorWindow/EditorInterface.h"

#include "Platform/Async/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class AlertPresenter;
class ClipboardHistory;
struct PinActions;
namespace FileManager {
class FileManager;
}

/// What a still image becomes once it is taken, in one place for every caller: encoded, copied to the clipboard as
/// PNG, saved in the chosen format, its editable document, then its card or its editor; and the same steps one at a
/// time for the cards, the pins and the editors, with the alerts of the steps that failed. The capture flow, the
/// scrolling flow, the editors, the pins and the cards (also the recordings') all come here. One instance for the
/// life of the app; GUI thread only. Encoding and writing run on workers.
class CaptureOutput : public QObject {
    Q_OBJECT
public:
    enum class Step { capture, copy, save, document };
    /// The step's name in log lines.
    static QString stepName(Step step);
    /// The title of the alert of a failed step, in the interface language.
    static QString failureTitle(Step step);

    /// One captured image and where it was, as the card and the pin need it.
    struct Capture {
        QImage image;
        double scale = 1;
        std::optional<quint32> displayID;
        /// A window's image keeps its transparent corners and shadow.
        bool transparent = false;
        /// Where the image was on screen, in global points; none for windows and delivered images.
        std::optional<QRectF> sourceFrame;
        /// The captured window's frame, in global points.
        std::optional<QRectF> windowFrame;
    };

    /// What became of one capture: the files written and the steps that failed.
    struct Products {
        std::optional<QUrl> fileURL;
        std::optional<QUrl> documentURL;
        std::optional<QUrl> temporaryFileURL;
        std::exception_ptr copyError;
        std::exception_ptr saveError;
        std::exception_ptr documentError;
    };

    using Encode = std::function<QByteArray(const QImage&, ImageFormat, bool transparent, double scale)>;
    using Write = std::function<QCoro::Task<QUrl>(QByteArray, ImageFormat, QDateTime, QUrl folder)>;

    /// Where the route's results go, and the clocks.
    struct Environment {
        PreviewPresenting& preview;
        AlertPresenter& alerts;
        FileManager::FileManager& workspace;
        EditorOpening& editors;
        DocumentStoring& documents;
        Pinning& pins;
        TrimOpening& trims;
        Async::Clock* clock = &Async::ContinuousClock::shared();
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        std::function<double()> mainDisplayHeight = [] { return ScreenGeometry::mainDisplayHeight(); };
        /// Brings the app to the front.
        std::function<void()> activate = [] {};
        /// None: ImageEncoder::encode.
        Encode encode = {};
        /// None: a CaptureFileWriter's write.
        Write write = {};
        QString previewsDirectory = PreviewsFolder::defaultDirectory();
    };

    CaptureOutput(CapturePreferencesStore& preferences, ClipboardHistory& clipboard, Environment environment,
        QObject* parent = nullptr);
    ~CaptureOutput() override;

    /// The whole route of a new capture under `preferences`, dated `date`: copy, save, document, then the editor
    /// or the card. A failed step is recorded in the products, not reported, and the steps after it still run.
    QCoro::Task<Products> process(Capture capture, CapturePreferences preferences, QDateTime date);
    /// An image finished elsewhere (a scrolling capture) through the whole route under the preferences of now,
    /// then one alert per failed step.
    QCoro::Task<> deliver(QImage image, quint32 displayID, double scale);
    /// One alert per failed step of `products`, in the order copy, save, document, each after the previous one was
    /// dismissed.
    QCoro::Task<> reportStepErrors(const Products& products);
    /// Logs the failure and shows its alert until it is dismissed.
    QCoro::Task<> reportFailure(Step step, std::exception_ptr error);

    /// Copies the image to the clipboard as PNG; throws what the encoder throws. False when the clipboard refused it.
    QCoro::Task<bool> copyPNG(QImage image, double scale);
    /// copyPNG with an encoding failure reported. False when nothing was copied.
    QCoro::Task<bool> copyImage(QImage image, double scale);
    /// Saves the image into the capture folder in the chosen format, with its editable document when asked for;
    /// each failure is reported. None when no file was written.
    QCoro::Task<std::optional<QUrl>> saveImage(QImage image, bool transparent, double scale);
    /// Puts a file on the clipboard as a file (a recording's card).
    bool copyFile(const QUrl& file);
    /// Pins the image over where it was on screen (in its window's place for a window).
    void pin(const PreviewContent& content);
    /// Brings the app to the front, then opens the image in an editor or the video in a trim window.
    void edit(const PreviewContent& content);
    void revealInFileManager(const QUrl& file);

    /// An edited image as written: where it went, in which format, how many bytes, and whether it replaced the
    /// editor's own file (else it is a new capture file).
    struct Written {
        QUrl file;
        ImageFormat format;
        qint64 size = 0;
        bool replaced = false;
    };
    /// An edited image, written over its own file when that is of a known kind (a link is followed: its target
    /// gets the new bytes), else as a new file in the capture folder under `preferences`. Throws the encoder's or
    /// the file's error.
    QCoro::Task<Written> writeEditedImage(EditorOutput output, CapturePreferences preferences);
    /// The edited image and its document in `library` as one step (DocumentLibrary::saveWithImageNow): the package
    /// is written first with the image staged beside its place, then the image replaces the old file, so a failure
    /// or a crash leaves the image and the document it had as they were. Throws ImageFailure for the image's own
    /// half, DocumentLibrary::PlacementFailed when the staged image could not be moved into place, else the
    /// document's error.
    QCoro::Task<std::pair<DocumentLibrary::SavedImage, Written>> writeEditedImageWithDocument(
        EditorOutput output, CapturePreferences preferences, DocumentLibrary library);
    /// A failure of the image's half of a save (encoding, writing, moving into place), told from its document's.
    struct ImageFailure : std::exception {
        explicit ImageFailure(std::exception_ptr error)
            : error(std::move(error))
        {
        }
        std::exception_ptr error;
    };

    /// Where a window's image sits on screen: the window's frame grown by its shadow.
    static QRectF windowImageFrame(const QImage& image, const QRectF& windowFrame, double scale);
    static PreviewContent previewContent(const Capture& capture, const Products& products);

    /// The capture preferences as they are now.
    CapturePreferences preferences() const { return m_preferences.preferences(); }
    /// What the cards do; they keep these for their life and find the service gone without harm.
    PreviewActions previewActions() const { return m_actions; }
    PreviewStrings previewStrings() const { return m_strings; }
    const PreviewsFolder& previews() const { return m_previews; }
    void discardTemporaryFile(const PreviewContent& content);
    void removePreviews();

    /// One line to the diagnostics log.
    std::function<void(const QString&)> log = [](const QString&) {};

private:
    QCoro::Task<QByteArray> encodeInBackground(QImage image, ImageFormat format, bool transparent, double scale);
    QCoro::Task<QUrl> saveDocument(
        QImage image, double scale, QUrl file, QByteArray written, std::optional<QByteArray> pngBytes);

    CapturePreferencesStore& m_preferences;
    ClipboardHistory& m_clipboard;
    Environment m_env;
    CaptureFileWriter m_writer;
    PreviewsFolder m_previews;
    PreviewStrings m_strings;
    PreviewActions m_actions;
};

/// A window's Copy and Save (a card's, a pin's): the window may outlive the output, so the action holds it weakly in
/// its own parameters; false or none once it is gone.
QCoro::Task<bool> copyImageIfAlive(QPointer<CaptureOutput> output, QImage image, double scale);
QCoro::Task<std::optional<QUrl>> saveImageIfAlive(
    QPointer<CaptureOutput> output, QImage image, bool transparent, double scale);

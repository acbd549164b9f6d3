#pragma once

// The capture flow's view of the types it drives from the screen capture, image, overlay, preview,
// recognition and permission subsystems. Where a subsystem has not landed yet its type is declared here in the
// shape the flow relies on; as each lands, its declaration here gives way to its own header.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Platform/Async/Clock.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>

// ---- screen capture ----

struct CaptureOptions {
    bool hideDesktopIcons = false;
    bool hideDesktopWidgets = false;
    QSet<quint32> includedOwnWindows;
};

namespace ScreenGeometry {
std::optional<QRect> pixelRect(const QRectF& rect, const QRectF& frame, double scale, qint64 width, qint64 height);
QRectF globalRect(const QRect& pixelRect, const QRectF& frame, double scale);
std::optional<int> displayIndex(const QList<QRectF>& frames, const QPointF& point);
QRectF flip(const QRectF& rect, double height);
double mainDisplayHeight();
} // namespace ScreenGeometry

struct DisplayCapture {
    quint32 displayID = 0;
    QRectF frame;
    double scale = 1;
    QImage image;

    std::optional<QImage> cropped(const QRectF& rect) const;
};

struct WindowCapture {
    quint32 windowID = 0;
    QRectF frame;
    double scale = 1;
    QImage image;
};

struct OnScreenWindow {
    quint32 id = 0;
    QRectF frame;
    int layer = 0;
    qint32 processID = 0;
    double alpha = 1;

    friend bool operator==(const OnScreenWindow&, const OnScreenWindow&) = default;
};

struct WindowPicker {
    QList<OnScreenWindow> windows;
};

struct ScreenSnapshot {
    QList<DisplayCapture> displays;
    WindowPicker windows;
};

class CaptureError : public std::exception {
public:
    enum class Kind { system, permissionDenied, noDisplays, windowUnavailable };

    static CaptureError system(QString domain, qint64 code) { return CaptureError(Kind::system, domain, code); }
    static CaptureError permissionDenied() { return CaptureError(Kind::permissionDenied); }
    static CaptureError noDisplays() { return CaptureError(Kind::noDisplays); }
    static CaptureError windowUnavailable() { return CaptureError(Kind::windowUnavailable); }

    Kind kind() const { return m_kind; }
    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    explicit CaptureError(Kind kind, QString domain = {}, qint64 code = 0);
    Kind m_kind;
    QString m_domain;
    qint64 m_code;
    std::string m_what;
};

class ScreenCapturing {
public:
    virtual ~ScreenCapturing() = default;
    virtual QCoro::Task<DisplayCapture> captureDisplay(QPointF at, CaptureOptions options) = 0;
    virtual QCoro::Task<ScreenSnapshot> snapshot(
        CaptureOptions options, std::optional<QPointF> pointer, std::function<QCoro::Task<>(DisplayCapture)> onDisplay)
        = 0;
    virtual QCoro::Task<WindowCapture> captureWindow(quint32 id, bool includeShadow) = 0;
    virtual QCoro::Task<> prewarm() = 0;
};

// ---- image formats, encoding, files ----

enum class ImageFormat { png, jpeg, heic };

namespace ImageFormats {
QString fileExtension(ImageFormat format);
std::optional<ImageFormat> fromFileExtension(const QString& extension);
QString displayName(ImageFormat format); // "PNG", "JPEG", "HEIC"
} // namespace ImageFormats

class ImageExportError : public std::exception {
public:
    static ImageExportError encodingFailed(ImageFormat format) { return ImageExportError(format); }
    ImageFormat format() const { return m_format; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    explicit ImageExportError(ImageFormat format);
    ImageFormat m_format;
    std::string m_what;
};

namespace ImageEncoder {
QByteArray encode(const QImage& image, ImageFormat format, bool transparent, double scale);
}

struct CaptureFileNamer {
    QString fileName(const QDateTime& date, const QString& extension, int counter) const;
};

struct CaptureFileWriter {
    CaptureFileNamer namer;
    /// Writes under the first free dated name in `folder` (created when missing); throws Files::FileError.
    QCoro::Task<QUrl> write(QByteArray data, ImageFormat format, QDateTime date, QString folder) const;
};

// ---- capture preferences ----

enum class PreviewCloseDelay { never = 0, fiveSeconds = 5, tenSeconds = 10, thirtySeconds = 30, oneMinute = 60 };
std::optional<Async::Duration> previewCloseDelayDuration(PreviewCloseDelay delay);

struct CapturePreferences {
    std::optional<QString> saveFolder;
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
    bool joinsRecognizedLines = false;
    bool restoresPins = true;

    QString captureFolder() const;
    CaptureOptions captureOptions() const;
};

class CapturePreferencesStore {
public:
    CapturePreferences preferences;
};

// ---- permissions ----

enum class Permission { screenRecording, microphone, accessibility, pasteboard };
enum class PermissionStatus { granted, notGranted, denied, notDetermined, askEachTime };

class PermissionsModel {
public:
    virtual ~PermissionsModel() = default;
    virtual void refresh() = 0;
    virtual PermissionStatus status(Permission permission) const = 0;
    virtual QCoro::Task<> request(Permission permission) = 0;
    virtual QUrl settingsURL(Permission permission) const = 0;
};

// ---- selection overlay ----

namespace AreaSelectionOverlayTypes {
enum class Mode { area, window, record };
struct Selection {
    quint32 displayID = 0;
    QRect pixelRect;
    QRectF globalRect;
};
struct Choice {
    std::variant<Selection, OnScreenWindow, quint32> value;
};
enum class EndReason { selected, escape, cancelled, resignedActive, spaceChanged, displaysChanged };
QString endReasonName(EndReason reason);
} // namespace AreaSelectionOverlayTypes

// ---- previews ----

struct PreviewContent {
    QImage image;
    double scale = 1;
    std::optional<quint32> displayID;
    bool transparent = false;
    std::optional<QUrl> fileURL;
    std::optional<QUrl> temporaryFileURL;
    std::optional<QRectF> sourceFrame;
    std::optional<QRectF> windowFrame;
    bool video = false;
};

struct PreviewNotice {
    QString title;
    std::optional<QString> detail;
    std::optional<QString> actionTitle;
    bool isWorking = false;

    friend bool operator==(const PreviewNotice&, const PreviewNotice&) = default;
};

// ---- recognition ----

struct Recognition {
    enum class Kind { codes, text, nothing };
    Kind kind = Kind::nothing;
    QStringList codes;
    QString text;

    static Recognition ofCodes(QStringList codes) { return { Kind::codes, std::move(codes), {} }; }
    static Recognition ofText(QString text) { return { Kind::text, {}, std::move(text) }; }
    static Recognition nothing() { return {}; }
    std::optional<QUrl> link() const;
};

struct PreviewStrings {
    QString preview;
    QString copy;
    QString copied;
    QString save;
    QString saved;
    QString showInFinder;
    QString edit;
    QString pin;
    QString close;
};

struct PreviewActions {
    std::function<QCoro::Task<bool>(PreviewContent)> copy;
    std::function<QCoro::Task<std::optional<QUrl>>(PreviewContent)> save;
    std::function<void(QUrl)> showInFinder;
    std::function<void(PreviewContent)> edit;
    std::function<void(PreviewContent)> pin;
    std::function<void(QUrl)> open;
    std::function<void(PreviewContent)> closed;
};

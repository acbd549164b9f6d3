#pragma once

#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Async/Clock.h"
#include "PostCaptureKit/PreviewPresenting.h"
#include "RecognitionKit/TextRecognizing.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class ClipboardHistory;
class DiagnosticsModel;
namespace FileManager {
class FileManager;
}

/// Turns a captured image into clipboard text: recognizes its codes or text, copies them as the app's own write
/// and reports progress and result in the notice panel. Keeps no state between recognitions. GUI thread only.
class TextCapture : public QObject {
    Q_OBJECT
public:
    TextCapture(TextRecognizing& recognizer, CapturePreferencesStore& preferences, DiagnosticsModel& diagnostics,
        PreviewPresenting& preview, ClipboardHistory& clipboard, FileManager::FileManager& workspace,
        Async::Clock& clock, QObject* parent = nullptr);

    /// Warms the recognizer up once; returns at once.
    void prewarm();
    bool isPrewarming() const { return m_prewarming; }

    /// Recognizes, copies and reports; never throws.
    QCoro::Task<> recognizeText(QImage image, std::optional<quint32> displayID, double scale);

    /// Copies `text` as one plain-text item; whether the pasteboard took it.
    bool copy(const QString& text);
    /// The first three non-empty lines of `text`.
    static QString excerpt(const QString& text);
    /// The text to copy for a recognition; none for nothing.
    static std::optional<QString> textToCopy(const Recognition& recognition);
    /// The diagnostics line of a successful recognition.
    static QString logLine(
        const QImage& image, double scale, const Recognition& recognition, Async::Duration elapsed, bool joinsLines);

private:
    static QCoro::Task<> warmUp(QPointer<TextCapture> self, TextRecognizing* recognizer, Async::Clock* clock);
    static QCoro::Task<> showWorkingNotice(QPointer<TextCapture> self, Async::Clock* clock,
        Async::CancellationToken token, std::optional<quint32> displayID);
    void showResult(const Recognition& recognition, std::optional<quint32> displayID, bool copied);

    TextRecognizing& m_recognizer;
    CapturePreferencesStore& m_preferences;
    DiagnosticsModel& m_diagnostics;
    PreviewPresenting& m_preview;
    ClipboardHistory& m_clipboard;
    FileManager::FileManager& m_workspace;
    Async::Clock& m_clock;
    bool m_prewarming = false;
};

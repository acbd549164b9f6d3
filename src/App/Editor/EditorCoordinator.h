#pragma once

#include "App/Common/AppPresence.h"
#include "App/Output/CaptureOutput.h"
#include "ZevizuZur/DocumentLibrary.h"
#include "ZevizuZur/EditorDefaultsStore.h"
#include "ZevizuZur/EditorOpening.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/EditorWindow/EditorWindowController.h"
#include "ZevizuZur/ImageFile.h"

#include "Platform/Async/Cancellation.h"
#include "Platform/Async/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class Pinning;

namespace Async {
class Clock;
}

/// Whether one of the editor windows is the focused window; the Editor menu follows it.
class EditorFocus : public QObject {
    Q_OBJECT
public:
    bool hasKeyEditor() const { return m_hasKeyEditor; }
    /// Notifies only a change.
    void setHasKeyEditor(bool value);
Q_SIGNALS:
    void hasKeyEditorChanged(bool value);

private:
    bool m_hasKeyEditor = false;
};

/// Whether the app shows as an application of its own (while an editor is open) or only lives in the tray.
enum class ActivationPolicy { accessory, regular };

/// A short, untranslated text of an error for log lines: "CocoaError 259", "damaged JSON", the errno name and text
/// of a file error, else the error's own text.
QString describeError(const std::exception_ptr& error);

/// Owns every editor window: opens them on captures and image files (one window per file), keeps the app's
/// activation policy and the focus flag, carries out the windows' copy, save and pin, removes stale editable
/// documents and shows the editors' errors. GUI thread only; lives as long as the app.
class EditorCoordinator final : public QObject, public EditorOpening {
    Q_OBJECT
public:
    /// What the coordinator asks of the rest of the app, replaceable in tests.
    struct Environment {
        /// Reads an image file the user opens.
        std::function<QCoro::Task<ImageFile::Contents>(QUrl)> readImage = &ImageFile::read;
        /// Shows an alert (warning, one OK button) and returns at once.
        std::function<void(const QString& title, const QString& detail)> alert;
        /// Raised as editors open and come to the front; asked after opening whether it holds the focus. Unset: the
        /// real one, raising nothing.
        std::shared_ptr<AppPresence> presence = std::make_shared<SystemAppPresence>();
        std::function<QDateTime()> now = []() { return QDateTime::currentDateTime(); };
        /// Builds the window of one editor.
        std::function<EditorWindowController*(EditorInput, EditorStrings, EditorActions, EditorDefaultsStore*)>
            makeEditor;
        /// Waits of the clean-up and the check after opening; none: the continuous clock.
        Async::Clock* clock = nullptr;
    };

    explicit EditorCoordinator(std::shared_ptr<DocumentLibrary> library);
    EditorCoordinator(std::shared_ptr<DocumentLibrary> library, Environment environment);
    ~EditorCoordinator() override;

    /// The library in which the editable documents of captures are stored.
    const std::shared_ptr<DocumentLibrary> library;
    /// The remembered tools, styles and background that every editor window starts from and reports back to.
    QPointer<EditorDefaultsStore> defaultsStore;
    /// Answers whether a trim window is open (for the app's window presence).
    std::function<bool()> otherWindowsOpen = []() { return false; };
    /// Where the editors' pins go; none until the app has built its pin board.
    Pinning* pins = nullptr;
    /// Writes one line to the diagnostics log.
    std::function<void(const QString&)> log = [](const QString&) {};
    /// Where the windows' copies and saves are written; none until the app has built it, and then nothing is.
    QPointer<CaptureOutput> output;

    EditorFocus focus;

    /// The editor words of this process, in the interface language of their first use.
    static EditorStrings editorStrings();

    EditorWindowController* openEditor(const EditorInput& input);
    void open(const EditorInput& input) override { openEditor(input); }
    QCoro::Task<> edit(PreviewContent capture) override;
    /// Opens an image file, or brings the editor already open on it to the front; failures get an alert.
    QCoro::Task<> openImageFile(QUrl url);

    const QList<EditorWindowController*>& editors() const { return m_editors; }
    /// The first editor whose window has the focus.
    EditorWindowController* keyEditor() const;
    /// The editor open on the file (symbolic links followed), or none.
    EditorWindowController* findEditor(const QUrl& url) const;
    ActivationPolicy activationPolicy() const { return m_policy; }
    /// Whether an open editor has changes that were not saved.
    bool hasEditorWithUnsavedChanges() const;

    /// Removes every stored editable document and logs how many went.
    QCoro::Task<> removeAllDocuments();
    /// The background clean-up of editable documents whose images are gone: 60 s after launch, then daily.
    void startDocumentCleanUp();
    /// Builds one editor window out of sight `delay` after the call and drops it again, so that the first window
    /// the user opens finds the toolbar, menu and symbol code loaded and the symbols drawn; nothing once an editor
    /// has opened.
    void prewarm(Async::Duration delay);
    /// Whether that window has been built, or an editor opened.
    bool isPrewarmed() const { return m_prewarmed; }

    /// Logs an editor failure and shows it in an alert titled `title`.
    void presentError(const QString& title, const std::exception_ptr& error);

    // The windows' actions.
    QCoro::Task<bool> copyOutput(QImage image, double scale);
    QCoro::Task<std::optional<EditorSaveResult>> saveOutput(EditorOutput output);
    void pinOutput(const EditorOutput& output, const QRectF& frame);
    void editorClosed(EditorWindowController* editor);
    void updateFocus();

private:
    EditorActions makeActions();
    /// The window's "Pin Above Other Windows", on the focused editor.
    void addEditorCommands(EditorWindowController* editor);
    QCoro::Task<std::optional<EditorInput>> documentInput(QUrl url);
    QCoro::Task<EditorInput> imageInput(QUrl url);
    void logWritten(const CaptureOutput::Written& written);
    void bringToFront(EditorWindowController* editor);
    QCoro::Task<> checkAfterOpening(QPointer<EditorWindowController> editor);
    static QCoro::Task<> cleanUpDocuments(
        QPointer<EditorCoordinator> self, Async::Clock* clock, Async::CancellationToken stopping);
    static QCoro::Task<> warmUp(QPointer<EditorCoordinator> self, Async::Clock* clock, Async::Duration delay,
        Async::CancellationToken stopping);
    /// The editor words, in the language of the first editor: a language change relaunches the app anyway.
    static const EditorStrings& openingStrings();
    Async::Clock& clock() const;

    Environment m_env;
    QList<EditorWindowController*> m_editors;
    ActivationPolicy m_policy = ActivationPolicy::accessory;
    /// Cancelled as the coordinator goes: its waits (the clean-up's, the checks after opening) end with it.
    Async::CancellationToken m_stopping;
    bool m_prewarming = false;
    bool m_prewarmed = false;
};

#pragma once

#include "App/CaptureFlowTypes.h"
#include "ZevizuZur/DocumentLibrary.h"

#include <QImage>
#include <QPointer>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PinBoard;

/// What an editor is opened on.
struct EditorInput {
    QImage image;
    double scale = 1;
    bool transparent = false;
    std::optional<QUrl> fileURL;
    std::optional<QUrl> documentURL;
    std::optional<AnnotationDocument> document;
    std::optional<quint32> displayID;
};

/// Opens, finds and tracks editor windows.
/// A stand-in until the editor lands: `open` and `edit` log and remember the request; no window opens.
class EditorCoordinator {
public:
    explicit EditorCoordinator(std::shared_ptr<DocumentLibrary> library);

    PinBoard* pins = nullptr;
    /// The library in which the editable documents of captures are stored.
    std::shared_ptr<DocumentLibrary> library;

    void open(const EditorInput& input);

    /// Answers whether a trim window is open (for the app's window presence).
    std::function<bool()> otherWindowsOpen = []() { return false; };
    /// Whether an open editor has changes that were not saved. No editor window exists in this build.
    bool hasEditorWithUnsavedChanges() const { return false; }
    /// The background clean-up of editable documents whose images are gone: 60 s after launch, then daily.
    void startDocumentCleanUp();
    QCoro::Task<> edit(PreviewContent content);

    const QList<EditorInput>& opened() const { return m_opened; }
    const QList<PreviewContent>& edited() const { return m_edited; }

private:
    QList<EditorInput> m_opened;
    QList<PreviewContent> m_edited;
};

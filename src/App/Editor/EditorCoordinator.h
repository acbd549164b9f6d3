#pragma once

#include "ZevizuZur/DocumentStoring.h"
#include "ZevizuZur/EditorDefaultsStore.h"
#include "ZevizuZur/EditorOpening.h"

#include <QPointer>

#include <functional>
#include <memory>

/// Opens, finds and tracks editor windows.
/// Stand-in: `open` and `edit` only log; no editor window opens, so none is ever unsaved and there are no documents
/// to clean up.
class EditorCoordinator final : public EditorOpening {
public:
    explicit EditorCoordinator(std::shared_ptr<DocumentStoring> library);

    /// The library in which the editable documents of captures are stored.
    const std::shared_ptr<DocumentStoring> library;
    /// The remembered tools, styles and background that every editor window starts from and reports back to.
    QPointer<EditorDefaultsStore> defaultsStore;
    /// Answers whether a trim window is open (for the app's window presence).
    std::function<bool()> otherWindowsOpen = []() { return false; };

    void open(const EditorInput& input) override;
    QCoro::Task<> edit(PreviewContent capture) override;

    /// Writes one line to the diagnostics log.
    std::function<void(const QString&)> log = [](const QString&) {};
    /// Removes every stored editable document and logs how many went.
    /// Stand-in: the library cannot list its packages yet, so `removeAll` removes none and the count is 0.
    QCoro::Task<> removeAllDocuments();

    /// Whether an open editor has changes that were not saved.
    bool hasEditorWithUnsavedChanges() const { return false; }
    /// The background clean-up of editable documents whose images are gone: 60 s after launch, then daily.
    void startDocumentCleanUp();
};

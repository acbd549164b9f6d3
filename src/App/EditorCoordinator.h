#pragma once

#include "App/CaptureFlowTypes.h"
#include "ZevizuZur/DocumentLibrary.h"

#include <QImage>
#include <QList>
#include <QUrl>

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
    QCoro::Task<> edit(PreviewContent content);

    const QList<EditorInput>& opened() const { return m_opened; }
    const QList<PreviewContent>& edited() const { return m_edited; }

private:
    QList<EditorInput> m_opened;
    QList<PreviewContent> m_edited;
};

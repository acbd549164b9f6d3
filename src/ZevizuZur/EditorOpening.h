#pragma once

#include "ZevizuZur/DocumentStoring.h"
#include "ZevizuZur/EditorWindow/EditorInterface.h"

#include <QCoroTask>
#include <QImage>
#include <QUrl>

#include <optional>

struct PreviewContent;

/// Opening editor windows, as the capture flow, the preview cards and the pins ask for it.
class EditorOpening {
public:
    virtual ~EditorOpening() = default;
    /// Opens a new editor window on `input` and brings the app to the front.
    virtual void open(const EditorInput& input) = 0;
    /// Brings to the front the editor already open on the capture's file; otherwise opens one on the capture
    /// (with its editable document when one is found). Never fails.
    virtual QCoro::Task<> edit(PreviewContent capture) = 0;
};

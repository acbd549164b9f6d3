#pragma once

#include "ZevizuZur/AnnotationColor.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>

class EditorModel;
class QColorDialog;

/// The one link between the app-wide colour dialog and the editors: it forwards a colour the user settles on to
/// the editor that opened the dialog last. It holds that editor's model weakly and never keeps it alive. GUI
/// thread only.
class ColorPanelBridge : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(const AnnotationColor&)>;

    /// The single bridge, made on first use and kept for the life of the process.
    static ColorPanelBridge& shared();

    /// What to do with a colour the dialog sends; empty while no editor is connected.
    Apply apply;
    /// The editor model that opened the dialog last.
    QPointer<EditorModel> owner;

    /// Connects the dialog to `owner` with `apply` (run only while the model lives) and shows it on
    /// `start`, with or without its alpha control, in front but without taking the keyboard.
    void open(EditorModel* owner, const AnnotationColor& start, bool showsAlpha, Apply apply);
    /// Disconnects the dialog when `model` is the one connected; a later editor stays connected.
    void detach(EditorModel* model);
    /// The dialog's action: forwards a colour the user settled on.
    void colorChanged(const QColor& color);

    /// The shared dialog, made on first use.
    QColorDialog* panel();

private:
    ColorPanelBridge() = default;
    QPointer<QColorDialog> m_panel;
    QMetaObject::Connection m_action;
};

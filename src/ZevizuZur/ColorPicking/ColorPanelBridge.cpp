#include "ZevizuZur/ColorPicking/ColorPanelBridge.h"

#include "ZevizuZur/EditorModel/EditorModel.h"

#include <QColorDialog>

ColorPanelBridge& ColorPanelBridge::shared()
{
    // Kept for the life of the process, like the dialog it drives.
    static ColorPanelBridge* bridge = new ColorPanelBridge();
    return *bridge;
}

QColorDialog* ColorPanelBridge::panel()
{
    if (!m_panel) {
        m_panel = new QColorDialog();
        m_panel->setModal(false);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        // Our own dialog everywhere: the desktop's native one cannot stay open beside the editor.
        m_panel->setOption(QColorDialog::DontUseNativeDialog);
        m_panel->setOption(QColorDialog::NoButtons, false);
    }
    return m_panel;
}

void ColorPanelBridge::open(EditorModel* model, const AnnotationColor& start, bool showsAlpha, Apply apply)
{
    const QPointer<EditorModel> weak(model);
    this->apply = [weak, apply = std::move(apply)](const AnnotationColor& colour) {
        if (weak && apply)
            apply(colour);
    };
    owner = model;

    QColorDialog* dialog = panel();
    dialog->setOption(QColorDialog::ShowAlphaChannel, showsAlpha);
    // Only a colour the user settles on counts (the dialog's OK), never one passed while dragging: each becomes
    // one undo step.
    disconnect(m_action);
    m_action = connect(dialog, &QColorDialog::colorSelected, this, &ColorPanelBridge::colorChanged);
    QColor initial = start.cgColor();
    if (!initial.isValid())
        initial = QColor(255, 59, 48);
    dialog->setCurrentColor(initial);
    dialog->show();
    dialog->raise();
}

void ColorPanelBridge::detach(EditorModel* model)
{
    if (!owner || owner.data() != model)
        return;
    apply = nullptr;
    owner = nullptr;
    disconnect(m_action);
    m_action = {};
}

void ColorPanelBridge::colorChanged(const QColor& color)
{
    const std::optional<AnnotationColor> colour = AnnotationColor::fromCGColor(color);
    if (!colour || !apply)
        return;
    apply(*colour);
}

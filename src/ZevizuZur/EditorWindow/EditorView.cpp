/*
 * Lays out an editor window's content and keeps it in step with the model. Control runs in a loop:
 * a toolbar item calls the model or hands a command to the perform callback, the model announces a
 * changed property, and the handler connected in the constructor answers with sync() or the flash
 * message. sync() reads the model afresh, so it can be called repeatedly. The message label sits
 * over the canvas outside its layout, so its position is worked out by hand when the text or the
 * area's size changes.
 */
#include "ZevizuZur/EditorWindow/EditorView.h"

#include "ZevizuZur/BackgroundPanel/BackgroundPanel.h"
#include "ZevizuZur/EditorCanvas/EditorCanvasView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorWindow/EditorSymbols.h"

#include "CoreKit/ZelvixTheme.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QToolBar>
#include <QToolButton>

FlashLabel::FlashLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("flash"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setContentsMargins(14, 7, 14, 7);
    QFont callout = font();
    callout.setWeight(QFont::DemiBold);
    setFont(callout);
    setStyleSheet(QStringLiteral("QLabel#flash { background: rgba(40, 40, 40, 190); color: white; border-radius: 14px; }"));
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(150);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // The fade ends this way in both directions, and an empty message tells that it was the fade
    // out. stop() does not emit finished, so a fade out interrupted by a new message does not hide
    // the label.
    connect(m_fade, &QPropertyAnimation::finished, this, [this]() {
        if (m_message.isEmpty())
            hide();
    });
    hide();
}

// Turns a running fade around instead of restarting it: the new fade starts from the opacity
// reached so far. A label at 0.4 on its way out goes from 0.4 to 1 when a new message comes,
// without a jump.
void FlashLabel::showMessage(const std::optional<QString>& text)
{
    m_fade->stop();
    m_fade->setStartValue(m_opacity->opacity());
    if (text) {
        m_message = *text;
        setText(*text);
        adjustSize();
        show();
        raise();
        m_fade->setEndValue(1.0);
    } else {
        // The label's own text stays, so the words remain readable while they fade; clearing
        // m_message is what lets the finished handler hide the label.
        m_message.clear();
        m_fade->setEndValue(0.0);
    }
    m_fade->start();
}

EditorView::EditorView(EditorModel* model, EditorStrings strings, EditorCanvasView* canvas,
    std::function<void(EditorCommand)> perform, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_strings(std::move(strings))
    , m_canvas(canvas)
    , m_perform(std::move(perform))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_canvasArea = new QWidget(this);
    m_canvasArea->setMinimumSize(minimumCanvasWidth, minimumCanvasHeight);
    auto* area = new QHBoxLayout(m_canvasArea);
    area->setContentsMargins(0, 0, 0, 0);
    canvas->setParent(m_canvasArea);
    area->addWidget(canvas);
    m_flash = new FlashLabel(m_canvasArea);
    m_canvasArea->installEventFilter(this);
    layout->addWidget(m_canvasArea, 1);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->hide();
    layout->addWidget(m_divider);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("editorToolbar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(16, 16));

    const QColor accent = ZelvixTheme::accent().resolved(palette());
    const QColor disabled = palette().color(QPalette::Disabled, QPalette::WindowText);
    m_undo = m_toolBar->addAction(EditorSymbols::icon(QStringLiteral("arrow.uturn.backward"), accent, disabled),
        m_strings.undo, this, [this]() {
            if (m_model)
                m_model->undo();
        });
    m_undo->setToolTip(m_strings.undo);
    m_redo = m_toolBar->addAction(EditorSymbols::icon(QStringLiteral("arrow.uturn.forward"), accent, disabled),
        m_strings.redo, this, [this]() {
            if (m_model)
                m_model->redo();
        });
    m_redo->setToolTip(m_strings.redo);

    const auto fixedSpace = [this]() {
        auto* space = new QWidget(m_toolBar);
        space->setFixedWidth(12);
        m_toolBar->addWidget(space);
    };
    fixedSpace();
    m_background = m_toolBar->addAction(m_strings.background.title);
    m_background->setToolTip(m_strings.background.title);
    m_background->setCheckable(true);
    // The switch never changes the model: the window shows or hides the panel, and the switch follows.
    connect(m_background, &QAction::triggered, this, [this]() {
        // Qt has already flipped the check mark when triggered arrives, so sync() first sets it
        // back to the model's value; it changes for good when the model reports
        // showsBackgroundPanel.
        sync();
        if (m_perform)
            m_perform(EditorCommand::toggleBackgroundPanel);
    });

    auto* stretch = new QWidget(m_toolBar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(stretch);

    m_save = m_toolBar->addAction(EditorSymbols::icon(QStringLiteral("square.and.arrow.down"), accent), m_strings.save,
        this, [this]() {
            if (m_perform)
                m_perform(EditorCommand::save);
        });
    m_save->setToolTip(m_strings.save);
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_save)))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fixedSpace();
    const QColor onAccent = ZelvixTheme::onAccent().resolved(palette());
    m_copy = m_toolBar->addAction(EditorSymbols::icon(QStringLiteral("doc.on.doc"), onAccent), m_strings.copy, this,
        [this]() {
            if (m_perform)
                m_perform(EditorCommand::copy);
        });
    m_copy->setToolTip(m_strings.copy);
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_copy))) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setObjectName(QStringLiteral("copyButton"));
        button->setStyleSheet(QStringLiteral("QToolButton#copyButton { background: %1; color: %2; border-radius: 5px; "
                                             "padding: 3px 8px; }")
                                  .arg(accent.name(), onAccent.name()));
    }

    if (m_model) {
        connect(m_model, &EditorModel::changed, this, [this](EditorModel::Property property) {
            using P = EditorModel::Property;
            // The text goes in before the label is placed, because placeFlash() centres it by the
            // size of the new text.
            if (property == P::flash)
                m_flash->showMessage(m_model->flash());
            if (property == P::flash)
                placeFlash();
            // The document is among these because the Background symbol's colour depends on
            // hasBackground().
            if (property == P::showsBackgroundPanel || property == P::canUndo || property == P::canRedo
                || property == P::document)
                sync();
        });
    }
    sync();
}

// An open panel wins over a background: the switch is then checked, and the symbol takes the
// colour meant for drawing on the accent. With the panel closed, the accent marks a document that
// has a background.
QColor EditorView::backgroundSymbolColor() const
{
    if (!m_model)
        return palette().color(QPalette::WindowText);
    if (m_model->showsBackgroundPanel())
        return ZelvixTheme::onAccent().resolved(palette());
    if (m_model->hasBackground())
        return ZelvixTheme::accent().resolved(palette());
    return palette().color(QPalette::WindowText);
}

void EditorView::sync()
{
    if (!m_model)
        return;
    m_undo->setEnabled(m_model->canUndo());
    m_redo->setEnabled(m_model->canRedo());
    const bool shows = m_model->showsBackgroundPanel();
    // setChecked() does not emit triggered, so following the model here runs no command.
    m_background->setChecked(shows);
    m_background->setIcon(EditorSymbols::icon(QStringLiteral("rectangle.inset.filled"), backgroundSymbolColor()));

    // The panel exists just while it is shown. m_panel is a QPointer, so it turns null on the
    // delete, and the next show builds a new panel.
    if (shows && !m_panel) {
        m_panel = new BackgroundPanel(m_model, m_strings.background, m_strings.otherColor, m_strings.colors, this);
        m_panel->setFixedWidth(BackgroundPanel::width);
        static_cast<QHBoxLayout*>(layout())->addWidget(m_panel);
    } else if (!shows && m_panel) {
        delete m_panel.data();
    }
    m_divider->setVisible(shows);
}

// Centres the label across the area and keeps 16 free below it: in an area of 640 by 300, a label
// of 100 by 30 goes to x = 270 and y = 254.
void EditorView::placeFlash()
{
    m_flash->adjustSize();
    const QSize size = m_flash->size();
    m_flash->move((m_canvasArea->width() - size.width()) / 2, m_canvasArea->height() - 16 - size.height());
}

bool EditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvasArea && event->type() == QEvent::Resize)
        placeFlash();
    // The resize is watched, not consumed, so the area still lays out the canvas.
    return QWidget::eventFilter(watched, event);
}

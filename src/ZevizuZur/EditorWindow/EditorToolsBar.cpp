/*
 * Builds the editor's tool strip and keeps it in step with the model. Clicks and menu choices only
 * write to the model; one sync pass then reads the model back and sets every check mark, icon and
 * visible option from it, so the widgets hold no tool or style state of their own. A flag raised
 * during that pass keeps the widgets' signals from writing back. The colour popup is the exception
 * to the fixed controls: it is created on first use, and its palette is rebuilt at each opening
 * and at each sync while it shows.
 */
#include "ZevizuZur/EditorWindow/EditorToolsBar.h"

#include "ZevizuZur/ColorPicking/ColorPalette.h"
#include "ZevizuZur/ColorPicking/ColorPanelBridge.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorWindow/EditorSymbols.h"

#include "CoreKit/ZelvixTheme.h"

#include <QActionGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QColor accentColor(const QWidget& widget)
{
    return ZelvixTheme::accent().resolved(widget.palette());
}

QColor primaryColor(const QWidget& widget)
{
    // The Active group is named explicitly, so the icons keep their colour when the window loses
    // focus.
    return widget.palette().color(QPalette::Active, QPalette::WindowText);
}

QColor disabledColor(const QWidget& widget)
{
    QColor color = primaryColor(widget);
    // The symbol drawing applies this alpha as painter opacity, which dims the whole glyph evenly.
    color.setAlphaF(0.3);
    return color;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(18);
    return line;
}

QHBoxLayout* toolsRow(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QToolButton* smallButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(false);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

EditorToolsBar::EditorToolsBar(EditorModel* model, EditorStrings strings, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_strings(std::move(strings))
{
    setObjectName(QStringLiteral("EditorToolsBar"));
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, ZelvixTheme::surface().resolved(palette()));
    setPalette(surface);

    auto* bar = toolsRow(10);
    bar->setContentsMargins(12, 8, 12, 8);

    auto* first = toolsRow(3);
    first->addWidget(makeToggle(EditorTool::select));
    first->addWidget(makeToggle(EditorTool::arrow));
    m_shapes = makeGroupMenu(shapesGroup());
    first->addWidget(m_shapes);
    bar->addLayout(first);
    bar->addWidget(divider(this));

    auto* second = toolsRow(3);
    second->addWidget(makeToggle(EditorTool::text));
    second->addWidget(makeToggle(EditorTool::counter));
    second->addWidget(makeToggle(EditorTool::highlight));
    bar->addLayout(second);
    bar->addWidget(divider(this));

    auto* third = toolsRow(3);
    m_redaction = makeGroupMenu(redactionGroup());
    third->addWidget(m_redaction);
    third->addWidget(makeToggle(EditorTool::crop));
    bar->addLayout(third);
    bar->addWidget(divider(this));

    m_optionsArea = new QWidget(this);
    // The width is fixed because the strip is centred between two stretches: if this area grew and
    // shrank with the tool's options, the tool buttons would shift sideways at each change of
    // tool.
    m_optionsArea->setFixedWidth(160);
    auto* options = new QHBoxLayout(m_optionsArea);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(0);

    m_cropButtons = new QWidget(m_optionsArea);
    auto* crop = toolsRow(8);
    m_cropButtons->setLayout(crop);
    m_resetCrop = smallButton(m_cropButtons);
    m_resetCrop->setText(m_strings.resetCrop);
    m_resetCrop->setToolTip(m_strings.resetCrop);
    m_resetCrop->setAccessibleName(m_strings.resetCrop);
    // Neither crop button updates the strip itself; the model's change signal, connected at the
    // end of the constructor, leads to sync.
    connect(m_resetCrop, &QToolButton::clicked, this, [this]() {
        if (m_model)
            m_model->resetCrop();
    });
    m_doneCropping = smallButton(m_cropButtons);
    m_doneCropping->setText(m_strings.doneCropping);
    m_doneCropping->setToolTip(m_strings.doneCropping);
    m_doneCropping->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_doneCropping, &QToolButton::clicked, this, [this]() {
        if (m_model)
            m_model->endCropping();
    });
    crop->addWidget(m_resetCrop);
    crop->addWidget(m_doneCropping);
    crop->addStretch();

    m_optionControls = new QWidget(m_optionsArea);
    auto* controls = toolsRow(8);
    m_optionControls->setLayout(controls);

    m_colorButton = smallButton(m_optionControls);
    m_colorButton->setText(m_strings.color);
    m_colorButton->setToolTip(m_strings.color);
    m_colorButton->setAccessibleName(m_strings.color);
    // The button toggles the popup through the flag rather than its visibility, so the flag has to
    // follow closings that come from outside as well; eventFilter sees to that.
    connect(m_colorButton, &QToolButton::clicked, this, [this]() { setShowsPalette(!m_showsPalette); });

    m_lineWidthMenu = smallButton(m_optionControls);
    m_lineWidthMenu->setText(m_strings.lineWidth);
    m_lineWidthMenu->setToolTip(m_strings.lineWidth);
    m_lineWidthMenu->setAccessibleName(m_strings.lineWidth);
    m_lineWidthMenu->setPopupMode(QToolButton::InstantPopup);
    auto* widthMenu = new QMenu(m_strings.lineWidth, m_lineWidthMenu);
    auto* widths = new QActionGroup(widthMenu);
    // ExclusiveOptional allows no item to be checked, which is needed when the current width is
    // none of the listed ones. A plain exclusive group would refuse to clear its last check mark.
    widths->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const LineWidth width : LineWidth::allCases()) {
        const QString title = m_strings.lineWidths.value(width, QString::number(int(width)));
        QAction* item = widthMenu->addAction(title);
        item->setCheckable(true);
        widths->addAction(item);
        connect(item, &QAction::triggered, this, [this, width]() {
            if (m_model && !m_syncing)
                m_model->setLineWidth(width);
            // Choosing the item already checked unchecks it under this policy, so the marks are
            // set again from the model whether or not the model reported a change.
            sync();
        });
        // The items are stored in the order of allCases; sync pairs them with the widths by index
        // and relies on that order.
        m_lineWidthItems.append(item);
    }
    m_lineWidthMenu->setMenu(widthMenu);

    m_textMenu = smallButton(m_optionControls);
    m_textMenu->setText(m_strings.text);
    m_textMenu->setToolTip(m_strings.text);
    m_textMenu->setAccessibleName(m_strings.text);
    m_textMenu->setPopupMode(QToolButton::InstantPopup);
    auto* textMenu = new QMenu(m_strings.text, m_textMenu);
    textMenu->addSection(m_strings.textSize);
    auto* sizes = new QActionGroup(textMenu);
    sizes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const TextSize size : TextSize::allCases()) {
        const QString title = m_strings.textSizes.value(size, QString::number(int(size)));
        QAction* item = textMenu->addAction(title);
        item->setCheckable(true);
        sizes->addAction(item);
        connect(item, &QAction::triggered, this, [this, size]() {
            if (m_model && !m_syncing)
                m_model->setTextSize(size);
            sync();
        });
        // As with the widths, the position in this list must match the position in
        // TextSize::allCases.
        m_textSizeItems.append(item);
    }
    textMenu->addSeparator();
    m_textBackground = textMenu->addAction(m_strings.textBackground);
    m_textBackground->setCheckable(true);
    // Unlike triggered, toggled also fires when sync sets the check mark in code. The m_syncing
    // test is what stops that from being written back to the model as a choice of the user.
    connect(m_textBackground, &QAction::toggled, this, [this](bool on) {
        if (m_model && !m_syncing)
            m_model->setTextStyle(on ? TextStyle::background : TextStyle::plain);
    });
    m_textMenu->setMenu(textMenu);

    controls->addWidget(m_colorButton);
    controls->addWidget(m_lineWidthMenu);
    controls->addWidget(m_textMenu);
    controls->addStretch();

    options->addWidget(m_cropButtons);
    options->addWidget(m_optionControls);
    bar->addWidget(m_optionsArea);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch();
    outer->addLayout(bar);
    outer->addStretch();

    if (m_model) {
        connect(m_model, &EditorModel::changed, this, [this](EditorModel::Property property) {
            using P = EditorModel::Property;
            // These are the properties that sync reads, directly or through the style use. A
            // control that shows a further property needs its case here, or it goes stale.
            switch (property) {
            case P::tool:
            case P::selection:
            case P::document:
            case P::style:
            case P::highlightStyle:
            case P::textSize:
            case P::textStyle:
                sync();
                break;
            default:
                break;
            }
        });
    }
    sync();
}

EditorToolsBar::~EditorToolsBar()
{
    // As a child the popup would be deleted anyway, but later, by the base class. Deleting it here
    // means that events from its closing reach eventFilter while this object is still whole.
    if (m_popup)
        delete m_popup.data();
}

const QList<EditorTool>& EditorToolsBar::shapesGroup()
{
    // The order matters: it is the order of the menu, and the first tool is the one the button
    // shows while no tool of the group is chosen.
    static const QList<EditorTool> group { EditorTool::rectangle, EditorTool::ellipse, EditorTool::line };
    return group;
}

const QList<EditorTool>& EditorToolsBar::redactionGroup()
{
    static const QList<EditorTool> group { EditorTool::pixelate, EditorTool::blur };
    return group;
}

EditorToolsBar::Options EditorToolsBar::options(const EditorModel& model)
{
    const StyleUse use = model.styleUse();
    // The text menu depends on the text size and its background item on the text style. A use of
    // colour and text size alone therefore shows the menu with that item disabled.
    return Options { use.contains(StyleUse::color), use.contains(StyleUse::lineWidth), use.contains(StyleUse::textSize),
        use.contains(StyleUse::textStyle) };
}

QString EditorToolsBar::name(const EditorStrings& strings, EditorTool tool)
{
    // A tool without a translated name falls back to its raw value, so a button is not left
    // without a label.
    return strings.tools.value(tool, tool.rawValue());
}

QString EditorToolsBar::help(const EditorStrings& strings, EditorTool tool)
{
    // With no translated name, the arrow tool gives "arrow (A)". Both parts are filled in by one
    // arg call, so a percent sign in a name is not taken for a placeholder.
    return QStringLiteral("%1 (%2)").arg(name(strings, tool), tool.shortcutKey().toUpper());
}

QString EditorToolsBar::symbol(EditorTool tool)
{
    // There is no default case, so a compiler that checks enum switches can point out a tool added
    // without a symbol.
    switch (tool) {
    case EditorTool::select:
        return QStringLiteral("cursorarrow");
    case EditorTool::arrow:
        return QStringLiteral("arrow.up.right");
    case EditorTool::rectangle:
        return QStringLiteral("rectangle");
    case EditorTool::ellipse:
        return QStringLiteral("circle");
    case EditorTool::line:
        return QStringLiteral("line.diagonal");
    case EditorTool::text:
        return QStringLiteral("textformat");
    case EditorTool::counter:
        return QStringLiteral("1.circle");
    case EditorTool::highlight:
        return QStringLiteral("highlighter");
    case EditorTool::pixelate:
        return QStringLiteral("checkerboard.rectangle");
    case EditorTool::blur:
        return QStringLiteral("drop.halffull");
    case EditorTool::crop:
        return QStringLiteral("crop");
    }
    return {};
}

EditorTool EditorToolsBar::shownTool(const QList<EditorTool>& group, EditorTool tool)
{
    // For the group pixelate and blur, the tool blur gives blur and the tool arrow gives pixelate.
    // The group must not be empty, as first() requires an element.
    return group.contains(tool) ? tool : group.first();
}

QToolButton* EditorToolsBar::makeToggle(EditorTool tool)
{
    QToolButton* toggle = smallButton(this);
    toggle->setCheckable(true);
    toggle->setText(name(m_strings, tool));
    toggle->setAccessibleName(name(m_strings, tool));
    toggle->setToolTip(help(m_strings, tool));
    // Clicking the tool in force leaves it in force: some tool is always chosen.
    connect(toggle, &QToolButton::clicked, this, [this, tool]() {
        if (m_model && !m_syncing)
            m_model->setTool(tool);
        // The click has already flipped the checkable button. Syncing at once restores the mark
        // even if the same tool was set again and nothing changed in the model.
        sync();
    });
    m_toggles.insert(tool, toggle);
    return toggle;
}

QToolButton* EditorToolsBar::makeGroupMenu(const QList<EditorTool>& group)
{
    QToolButton* button = smallButton(this);
    // InstantPopup makes a click open the menu; the button itself chooses no tool, even the one
    // whose icon it shows.
    button->setPopupMode(QToolButton::InstantPopup);
    QStringList helps;
    auto* menu = new QMenu(button);
    for (const EditorTool tool : group) {
        helps.append(help(m_strings, tool));
        QAction* item = menu->addAction(help(m_strings, tool));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, tool]() {
            if (m_model && !m_syncing)
                m_model->setTool(tool);
            sync();
        });
        // Both group menus share this map, which works because no tool belongs to two groups.
        m_groupItems.insert(tool, item);
    }
    button->setMenu(menu);
    button->setToolTip(helps.join(QStringLiteral(", ")));
    return button;
}

void EditorToolsBar::syncGroupMenu(QToolButton* button, const QList<EditorTool>& group)
{
    // The model is used without a check here; sync, the caller, has already returned if there is
    // none.
    const EditorTool tool = m_model->tool();
    const bool active = group.contains(tool);
    const EditorTool shown = shownTool(group, tool);
    button->setText(name(m_strings, shown));
    button->setAccessibleName(name(m_strings, shown));
    button->setAccessibleDescription(active ? name(m_strings, tool) : QString());
    button->setIcon(EditorSymbols::icon(symbol(shown), active ? accentColor(*this) : primaryColor(*this)));
    button->setProperty("active", active);
    for (const EditorTool item : group) {
        QAction* action = m_groupItems.value(item);
        // These items are in no action group, so nothing unchecks the previous one: each is set or
        // cleared explicitly.
        action->setChecked(item == tool);
        // The icons take the menu's palette instead of the strip's, since they are drawn on the
        // menu's background.
        action->setIcon(EditorSymbols::icon(symbol(item), primaryColor(*button->menu())));
    }
}

void EditorToolsBar::sync()
{
    // A palette change can bring a call while the constructor is still running, before the
    // controls exist; the options area stands in for them in this test.
    if (!m_model || !m_optionsArea)
        return;
    m_syncing = true;
    const EditorTool tool = m_model->tool();
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it) {
        const bool on = it.key() == tool;
        it.value()->setChecked(on);
        // The tools not chosen in the text's own colour: a dimmed one lost its thin strokes against the buttons.
        it.value()->setIcon(EditorSymbols::icon(symbol(it.key()), on ? accentColor(*this) : primaryColor(*this)));
    }
    syncGroupMenu(m_shapes, shapesGroup());
    syncGroupMenu(m_redaction, redactionGroup());

    const bool cropping = tool == EditorTool::crop;
    m_cropButtons->setVisible(cropping);
    m_optionControls->setVisible(!cropping);
    m_resetCrop->setEnabled(m_model->document().crop.has_value());
    // This icon has a disabled variant because the button is disabled whenever the document has no
    // crop.
    m_resetCrop->setIcon(EditorSymbols::icon(
        QStringLiteral("arrow.counterclockwise"), accentColor(*this), disabledColor(*this)));
    m_doneCropping->setIcon(EditorSymbols::icon(QStringLiteral("checkmark"), accentColor(*this)));

    // Cropping clears all the options, whatever style use the model reports, because the crop
    // buttons take their place.
    const Options shown = cropping ? Options {} : options(*m_model);
    m_colorButton->setVisible(shown.color);
    m_lineWidthMenu->setVisible(shown.lineWidth);
    m_textMenu->setVisible(shown.text);
    m_colorButton->setIcon(EditorSymbols::icon(QStringLiteral("circle.fill"), m_model->currentColor().cgColor()));
    m_lineWidthMenu->setIcon(EditorSymbols::icon(QStringLiteral("lineweight"), accentColor(*this)));
    m_textMenu->setIcon(EditorSymbols::icon(QStringLiteral("textformat.size"), accentColor(*this)));

    // With no current width the comparison below is false for each item, so the menu shows no
    // check mark. The text sizes work the same way when the model's size matches no named one at
    // the document's scale.
    const std::optional<LineWidth> width = m_model->currentLineWidth();
    const QList<LineWidth> widths = LineWidth::allCases();
    for (qsizetype i = 0; i < widths.size(); ++i)
        m_lineWidthItems[i]->setChecked(width == widths[i]);
    const std::optional<TextSize> size = TextSize::matching(m_model->textSize(), m_model->document().scale);
    const QList<TextSize> sizes = TextSize::allCases();
    for (qsizetype i = 0; i < sizes.size(); ++i)
        m_textSizeItems[i]->setChecked(size == sizes[i]);
    // This emits toggled when the state changes, so it has to happen before m_syncing is lowered.
    m_textBackground->setChecked(m_model->textStyle() == TextStyle::background);
    m_textBackground->setEnabled(shown.textBackgroundEnabled);
    m_syncing = false;

    // An open palette was built for the earlier colour and is replaced so that it shows the
    // current one. This runs last, with the strip already up to date.
    if (m_popup && m_showsPalette)
        openPalette();
}

void EditorToolsBar::setShowsPalette(bool shows)
{
    if (shows == m_showsPalette)
        return;
    // The flag is set before the popup is hidden, so the resulting hide event finds it already
    // false and eventFilter has nothing to correct.
    m_showsPalette = shows;
    if (shows)
        openPalette();
    else
        closePalette();
}

void EditorToolsBar::openPalette()
{
    if (!m_model)
        return;
    // A new palette for the colour in force: it keeps no state of its own.
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("colorPopover"));
        m_popup->setFrameShape(QFrame::StyledPanel);
        // The press that closes the popup is not replayed to the widget under it. Otherwise a
        // press on the colour button would close the popup and the same click would open it again.
        m_popup->setAttribute(Qt::WA_NoMouseReplay);
        m_popup->installEventFilter(this);
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // takeAt hands over the layout item but deletes neither it nor its widget, so both are deleted
    // here. The old palette is gone at once, not at the next event loop turn.
    while (QLayoutItem* item = m_popup->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QPointer<EditorModel> model(m_model);
    QPointer<EditorToolsBar> self(this);
    auto* palette = new ColorPalette(
        m_model->currentColor(), m_strings.colors, m_strings.otherColor, m_strings.color, 12,
        [model, self](const AnnotationColor& color) {
            // Closed first: a colour change while the palette shows builds a new palette, which would delete the
            // swatch (and this function) in the middle of its click.
            if (self)
                self->setShowsPalette(false);
            if (model)
                model->setColor(color);
        },
        [model, self]() {
            // Closing merely hides the popup. The palette holding this callback survives until the
            // next opening, so the rest of the function can still run.
            if (self)
                self->setShowsPalette(false);
            if (!model)
                return;
            // The colour panel may outlast this strip, so its callback captures only the guarded
            // model pointer and not the strip.
            ColorPanelBridge::shared().open(model, model->currentColor(), true, [model](const AnnotationColor& color) {
                if (model)
                    model->setColor(color);
            });
        },
        m_popup);
    m_popup->layout()->addWidget(palette);
    m_popup->adjustSize();
    // A popup that is already showing was only given a new palette and stays where it is; a hidden
    // one is placed with its top left corner at the colour button's bottom left.
    if (!m_popup->isVisible()) {
        m_popup->move(m_colorButton->mapToGlobal(QPoint(0, m_colorButton->height())));
        m_popup->show();
    }
}

void EditorToolsBar::closePalette()
{
    if (m_popup && m_popup->isVisible())
        m_popup->hide();
}

bool EditorToolsBar::eventFilter(QObject* watched, QEvent* event)
{
    // A click outside closes the popup: the popover is then no longer shown.
    if (watched == m_popup && event->type() == QEvent::Hide && m_showsPalette) {
        // Without this the flag would stay true after a click outside, and the next click on the
        // colour button would merely clear it instead of opening the palette.
        m_showsPalette = false;
    }
    return QWidget::eventFilter(watched, event);
}

void EditorToolsBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Icons are pixmaps painted in fixed colours, so a change between light and dark needs them
    // drawn again. The flag keeps a palette change that arises during sync from starting it a
    // second time.
    if (event->type() == QEvent::PaletteChange && !m_syncing)
        sync();
}

/*
 * Builds the panel that edits a model's background and keeps its controls in step with that model.
 * A user's action runs a callback that calls a setter on the model; the new state comes back
 * through sync(), which writes it into the widgets. The widgets are therefore a view, and the
 * model decides what they show. To keep sync() from triggering the callbacks again, the buttons
 * and the menu listen to signals that only user actions emit, and the sliders use a flag. build()
 * must run before the first sync().
 */
#include "ZevizuZur/BackgroundPanel/BackgroundPanel.h"

#include "CoreKit/ZelvixTheme.h"
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/ColorPicking/ColorPalette.h"
#include "ZevizuZur/ColorPicking/ColorPanelBridge.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorModel/ModelRefresh.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The face size is shared by sizeHint, hitButton and paintEvent, so the drawn area and the
// clickable area stay the same.
constexpr int swatchWidth = 51;
constexpr int swatchHeight = 36;
/// Room around a swatch for its ring, which lies 4 points outside it.
constexpr int ringRoom = 4;

QFont sizedFont(const QFont& base, double points, bool semibold = false)
{
    QFont font = base;
    font.setPointSizeF(points);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

/// The tertiary text colour of what is turned off: the window text at reduced opacity.
QPalette textPalette(const QPalette& base, double opacity)
{
    QPalette palette = base;
    // Reads the active group, so the result does not depend on how the base palette colours
    // disabled text.
    QColor colour = base.color(QPalette::Active, QPalette::WindowText);
    colour.setAlphaF(opacity);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    return palette;
}

/// The secondary text colour: the window text dimmed only as far as it stays readable on the window (5:1).
QPalette secondaryPalette(const QPalette& base)
{
    QPalette palette = base;
    const QColor colour = ZelvixTheme::readableBlend(base.color(QPalette::Active, QPalette::WindowText),
        ZelvixTheme::surface().resolved(base), 5.0);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    return palette;
}

constexpr double tertiaryOpacity = 0.3;

QLabel* noteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(sizedFont(label->font(), 11));
    label->setPalette(secondaryPalette(label->palette()));
    return label;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(sizedFont(label->font(), 11, true));
    label->setPalette(secondaryPalette(label->palette()));
    return label;
}

/// The ratio as the menu item's data: width and height, or nothing for the automatic entry.
QVariant ratioData(const std::optional<AspectRatio>& ratio)
{
    // This encoding is written to the menu, read back by chooseAspectRatio and compared in sync,
    // so all three must agree: 16:9 is QSize(16, 9), the automatic entry an invalid QVariant.
    return ratio ? QVariant(QSize(int(ratio->width), int(ratio->height))) : QVariant();
}

} // namespace

// MARK: DimmableLabel

DimmableLabel::DimmableLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setFont(sizedFont(font(), 12));
    applyStyle();
}

// Qt also sends EnabledChange when an ancestor is enabled or disabled, so the label dims along
// with its whole section.
void DimmableLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyStyle();
}

void DimmableLabel::applyStyle()
{
    // Starts from a default palette instead of the label's own, whose text colour earlier calls
    // have already replaced. setPalette raises a palette change, not an enabled change, so
    // changeEvent does not loop.
    setPalette(textPalette(QPalette(), isEnabled() ? 1.0 : tertiaryOpacity));
}

// MARK: BackgroundSlider

BackgroundSlider::BackgroundSlider(const QString& label, qint64 minimum, qint64 maximum,
    std::function<void(qint64)> set, std::function<void(bool)> editingChanged, QWidget* parent)
    : QWidget(parent)
    , m_set(std::move(set))
    , m_editingChanged(std::move(editingChanged))
    , m_minimum(minimum)
    , m_maximum(maximum)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_label = new DimmableLabel(label, this);
    m_label->setFixedWidth(64);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_slider = new QSlider(Qt::Horizontal, this);
    // The track counts in fractions of a unit so that the knob glides, while m_set receives whole
    // units. Single and page steps are scaled in the same way, so they move by one unit and by
    // ten.
    m_slider->setRange(int(minimum * resolution), int(maximum * resolution));
    m_slider->setSingleStep(resolution);
    m_slider->setPageStep(10 * resolution);
    m_slider->setAccessibleName(label);
    m_valueLabel = new QLabel(this);
    // Digits of equal width, so the text does not jitter while the knob moves.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(12);
    m_valueLabel->setFont(digits);
    m_valueLabel->setFixedWidth(46);
    m_valueLabel->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    row->addWidget(m_label);
    row->addWidget(m_slider, 1);
    row->addWidget(m_valueLabel);

    // Handles dragging and keyboard steps alike. While m_showing is set, the move comes from
    // showValue and must not be sent back to the model.
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (!m_showing)
            moveTo(double(position) / resolution);
    });
    // Press and release bracket a drag, so the owner can treat its many value changes as one
    // interaction. Keyboard steps do not press the slider and arrive without this bracket.
    connect(m_slider, &QSlider::sliderPressed, this, [this]() {
        if (m_editingChanged)
            m_editingChanged(true);
    });
    connect(m_slider, &QSlider::sliderReleased, this, [this]() {
        if (m_editingChanged)
            m_editingChanged(false);
    });
}

// Only the knob position is clamped; the text is shown as given. A value of 40 on a slider that
// ends at 32 puts the knob at the end while the text still describes 40.
void BackgroundSlider::showValue(qint64 value, const QString& text)
{
    m_value = std::clamp(value, m_minimum, m_maximum);
    m_valueLabel->setText(text);
    m_slider->setAccessibleDescription(text);
    // While the user drags, the knob stays under the pointer; the value text follows the model.
    if (!m_slider->isSliderDown() && m_slider->value() / resolution != m_value) {
        // setValue emits valueChanged before it returns, so the flag has to be set around exactly
        // this call.
        m_showing = true;
        m_slider->setValue(int(m_value * resolution));
        m_showing = false;
    }
}

QString BackgroundSlider::text() const
{
    return m_valueLabel->text();
}

void BackgroundSlider::moveTo(double position)
{
    // Clamping comes before rounding; since both limits are whole numbers, the rounded result
    // cannot leave the range.
    if (m_set)
        m_set(rounded(std::clamp(position, double(m_minimum), double(m_maximum))));
}

qint64 BackgroundSlider::rounded(double position)
{
    // Halves round away from zero: 12.4 gives 12 and 12.5 gives 13.
    return qint64(std::round(position));
}

// MARK: GradientSwatch

GradientSwatch::GradientSwatch(int index, const BackgroundGradient& gradient, QWidget* parent)
    : QAbstractButton(parent)
    , m_index(index)
    , m_gradient(gradient)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The size is 59 × 44: the 51 × 36 face plus 4 on each side for the ring.
    setFixedSize(sizeHint());
}

QSize GradientSwatch::sizeHint() const
{
    return { swatchWidth + 2 * ringRoom, swatchHeight + 2 * ringRoom };
}

// Clicks in the room around the face do not count. The half-unit offset tests the pixel's centre:
// pixel (4, 4) is tested at (4.5, 4.5), which the rounded corner cuts off.
bool GradientSwatch::hitButton(const QPoint& pos) const
{
    QPainterPath face;
    face.addRoundedRect(QRectF(ringRoom, ringRoom, swatchWidth, swatchHeight), 6, 6);
    return face.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void GradientSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(ringRoom, ringRoom, swatchWidth, swatchHeight);
    // The line is computed for a face at the origin and then shifted by the face's corner, because
    // the painter works in widget coordinates.
    const auto [start, end] = BackgroundGradient::endPoints(QRectF(0, 0, swatchWidth, swatchHeight), m_gradient.angle);
    QLinearGradient fill(start + face.topLeft(), end + face.topLeft());
    for (const BackgroundGradient::Stop& stop : m_gradient.stops) {
        // QGradient rejects positions outside 0 to 1, so they are clamped. Clamping cannot repair
        // NaN, so stops that are not finite are skipped. Colours are made opaque to keep the
        // widget behind from showing through.
        if (std::isfinite(stop.location))
            fill.setColorAt(std::clamp(stop.location, 0.0, 1.0), stop.color.opaque().cgColor());
    }
    QPainterPath path;
    path.addRoundedRect(face, 6, 6);
    painter.fillPath(path, fill);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.12);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the outline wholly inside the face, and the radius
    // shrinks from 6 to 5.5 to stay parallel to its edge.
    painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    if (isChecked() || m_hovered) {
        // The checked colour wins over the hover colour when both apply. The pen is 2 wide and
        // centred 1 from the widget's edge, so the ring is not clipped and leaves a gap of 2
        // before the face.
        QColor ring = isChecked() ? ZelvixTheme::accent().resolved(palette()) : palette().color(QPalette::Mid);
        painter.setPen(QPen(ring, 2));
        painter.drawRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 9, 9);
    }
    // Keyboard focus is drawn independently of the ring, so a swatch that is focused but not
    // chosen can still be found.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.drawRoundedRect(face.adjusted(-2, -2, 2, 2), 8, 8);
    }
}

// Reports the index so that the grid knows where an arrow key should start from.
void GradientSwatch::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    Q_EMIT focused(m_index);
}

void GradientSwatch::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    Q_EMIT unfocused(m_index);
}

// The hover state is kept twice: here for painting the ring, and in the grid, which learns of it
// through the signal.
void GradientSwatch::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
    Q_EMIT hoverChanged(m_index, true);
}

void GradientSwatch::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
    Q_EMIT hoverChanged(m_index, false);
}

// MARK: GradientGrid

GradientGrid::GradientGrid(const BackgroundGradient& selected, QStringList names, const QString& label,
    std::function<void(const BackgroundGradient&)> choose, QWidget* parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_names(std::move(names))
    , m_choose(std::move(choose))
{
    setAccessibleName(label);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // 8 points between swatches; each swatch widget carries its ring's room on both sides.
    grid->setHorizontalSpacing(8 - 2 * ringRoom);
    grid->setVerticalSpacing(8 - 2 * ringRoom);
    grid->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QList<BackgroundGradient>& presets = BackgroundPresets::gradients();
    for (int i = 0; i < presets.size(); ++i) {
        auto* swatch = new GradientSwatch(i, presets[i], this);
        swatch->setAccessibleName(swatchName(i, m_names));
        swatch->setChecked(matches(presets[i], m_selected));
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch]() {
            // The button has already toggled itself when clicked arrives. Resetting it from
            // m_selected keeps the current swatch checked on a second click, and leaves a new one
            // unchecked until setSelected confirms the choice.
            swatch->setChecked(matches(swatch->gradient(), m_selected));
            if (m_choose)
                m_choose(swatch->gradient());
        });
        connect(swatch, &GradientSwatch::focused, this, [this](int index) { m_focused = index; });
        // Clears the index only if it is still this swatch's, so a late report from the old swatch
        // cannot wipe out the new one. Hover below follows the same rule.
        connect(swatch, &GradientSwatch::unfocused, this, [this](int index) {
            if (m_focused == index)
                m_focused.reset();
        });
        connect(swatch, &GradientSwatch::hoverChanged, this, [this](int index, bool entered) {
            if (entered)
                m_hovered = index;
            else if (m_hovered == index)
                m_hovered.reset();
        });
        // Four swatches to a row: index 5 goes to row 1, column 1. moveSelection steps by 4 for up
        // and down and relies on this width, and on m_swatches having the same order as the
        // presets.
        grid->addWidget(swatch, i / 4, i % 4);
        m_swatches.append(swatch);
    }
}

// Updates the check marks without calling m_choose, since setChecked does not emit clicked. A
// gradient that matches no preset leaves every swatch unchecked.
void GradientGrid::setSelected(const BackgroundGradient& gradient)
{
    m_selected = gradient;
    for (GradientSwatch* swatch : std::as_const(m_swatches))
        swatch->setChecked(matches(swatch->gradient(), gradient));
}

bool GradientGrid::matches(const BackgroundGradient& preset, const BackgroundGradient& selected)
{
    // The comparison is exact, with no tolerance for a slightly different angle or stop location.
    return preset.stops == selected.stops && preset.angle == selected.angle;
}

QString GradientGrid::swatchName(int index, const QStringList& names)
{
    // A preset without a name is called by its position counted from 1, so index 7 becomes "8".
    return index >= 0 && index < names.size() ? names[index] : QString::number(index + 1);
}

bool GradientGrid::isSwatchSelected(int index) const
{
    return index >= 0 && index < m_swatches.size() && m_swatches[index]->isChecked();
}

// Starts at the focused swatch, else at the selected preset, else at 0. From 5, up leads to 1;
// from 4, left leads to 3, the end of the row above, because left and right simply count through
// the presets.
void GradientGrid::moveSelection(Direction direction)
{
    const QList<BackgroundGradient>& presets = BackgroundPresets::gradients();
    int c = 0;
    if (m_focused) {
        c = *m_focused;
    } else {
        for (int i = 0; i < presets.size(); ++i) {
            if (matches(presets[i], m_selected)) {
                c = i;
                break;
            }
        }
    }
    switch (direction) {
    case Direction::up:
        c -= 4;
        break;
    case Direction::down:
        c += 4;
        break;
    case Direction::left:
        c -= 1;
        break;
    case Direction::right:
        c += 1;
        break;
    case Direction::other:
        break;
    }
    // A step past either end is dropped, not wrapped: up from 1 would give -3, so nothing is
    // chosen and the focus stays.
    if (c < 0 || c >= presets.size())
        return;
    if (m_choose)
        m_choose(presets[c]);
    // Set before setFocus, so that the old swatch's unfocused report no longer matches and does
    // not clear it. The next arrow key then continues from here even if the window is inactive and
    // no focus event arrives.
    m_focused = c;
    if (c < m_swatches.size())
        m_swatches[c]->setFocus(Qt::TabFocusReason);
}

void GradientGrid::keyPressEvent(QKeyEvent* event)
{
    Direction direction = Direction::other;
    switch (event->key()) {
    case Qt::Key_Up:
        direction = Direction::up;
        break;
    case Qt::Key_Down:
        direction = Direction::down;
        break;
    case Qt::Key_Left:
        direction = Direction::left;
        break;
    case Qt::Key_Right:
        direction = Direction::right;
        break;
    default:
        // The base class leaves other keys unaccepted, so they travel on to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    moveSelection(direction);
    // Accepted even when the step ran past an end, so the key does not go on to a parent widget.
    event->accept();
}

// MARK: BackgroundPanel

BackgroundPanel::BackgroundPanel(EditorModel* model, EditorStrings::BackgroundStrings strings,
    const QString& otherColor, QHash<PaletteColor, QString> paletteNames, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_strings(std::move(strings))
    , m_otherColor(otherColor)
    , m_paletteNames(std::move(paletteNames))
{
    // sync() writes into widgets that build() creates, so the order matters. The first sync()
    // fills in the initial state; later ones come through m_refresh for the listed properties.
    build();
    sync();
    m_refresh = new ModelRefresh(model,
        { EditorModel::Property::document, EditorModel::Property::tool, EditorModel::Property::backgroundWhenOff },
        [this]() { sync(); }, this);
}

BackgroundPanel::~BackgroundPanel() = default;

const QList<AspectRatio>& BackgroundPanel::landscapeRatios()
{
    static const QList<AspectRatio> ratios { { 4, 3 }, { 3, 2 }, { 16, 10 }, { 16, 9 } };
    return ratios;
}

const QList<AspectRatio>& BackgroundPanel::portraitRatios()
{
    static const QList<AspectRatio> ratios { { 4, 5 }, { 9, 16 } };
    return ratios;
}

QString BackgroundPanel::ratioTitle(const AspectRatio& ratio)
{
    // The numbers are shown as stored, without reducing them, so 16 and 10 read "16:10" and not
    // "8:5".
    return QString::number(ratio.width) + QLatin1Char(':') + QString::number(ratio.height);
}

bool BackgroundPanel::controlsEnabled(const EditorModel& model)
{
    // sync() applies this to everything below the header; the switch itself has a separate rule,
    // as it must work while the background is off.
    return model.hasBackground() && model.tool() != EditorTool::crop;
}

QAbstractButton* BackgroundPanel::fillButton(bool solid) const
{
    // Id 0 is gradient and 1 is solid. The order of the segment titles in build() and the
    // idClicked handler there use the same numbers, so change them together.
    return m_fillGroup->button(solid ? 1 : 0);
}

// Creates the widgets once, from top to bottom, and connects them. Current values are left to
// sync(), so the parts it updates later are kept as members.
void BackgroundPanel::build()
{
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, ZelvixTheme::surface().resolved(palette()));
    setPalette(surface);
    setFixedWidth(width);

    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    auto* title = new QLabel(m_strings.title, header);
    title->setFont(sizedFont(title->font(), 13, true));
    m_switch = new QCheckBox(header);
    m_switch->setAccessibleName(m_strings.use);
    m_switch->setToolTip(m_strings.use);
    // Uses clicked and not toggled, because sync() calls setChecked, which emits toggled as well
    // and would write back to the model.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model)
            m_model->setBackgroundShown(on);
    });
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(m_switch);
    panel->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    panel->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sections have their own container, apart from the header, so that disabling them leaves
    // the switch usable.
    m_sections = new QWidget(scroll);
    auto* stack = new QVBoxLayout(m_sections);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);
    stack->setAlignment(Qt::AlignTop);

    m_croppingNote = noteLabel(m_strings.croppingNote, m_sections);
    stack->addWidget(m_croppingNote);

    auto* fill = new QWidget(m_sections);
    auto* fillStack = new QVBoxLayout(fill);
    fillStack->setContentsMargins(0, 0, 0, 0);
    fillStack->setSpacing(8);
    fillStack->addWidget(heading(m_strings.fill, fill));
    auto* segments = new QWidget(fill);
    segments->setAccessibleName(m_strings.fill);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_fillGroup = new QButtonGroup(this);
    // Exclusivity lets sync() check just one button; the other is unchecked by the group.
    m_fillGroup->setExclusive(true);
    const QStringList segmentTitles { m_strings.gradient, m_strings.solidColor };
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(segmentTitles[i], segments);
        button->setCheckable(true);
        m_fillGroup->addButton(button, i);
        segmentRow->addWidget(button, 1);
    }
    connect(m_fillGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_model)
            m_model->setFillKind(id == 1 ? BackgroundDefaults::FillKind::solid : BackgroundDefaults::FillKind::gradient);
    });
    fillStack->addWidget(segments);
    m_grid = new GradientGrid(BackgroundGradient(), m_strings.gradientNames, m_strings.gradients,
        [this](const BackgroundGradient& gradient) {
            if (m_model)
                m_model->setBackgroundFill(BackgroundFill::gradient(gradient));
        },
        fill);
    fillStack->addWidget(m_grid);
    // The holder keeps the palette's place in the layout, as the palette itself is deleted and
    // recreated whenever the colour changes.
    m_paletteHolder = new QWidget(fill);
    auto* holder = new QVBoxLayout(m_paletteHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    fillStack->addWidget(m_paletteHolder);
    stack->addWidget(fill);

    auto* size = new QWidget(m_sections);
    auto* sizeStack = new QVBoxLayout(size);
    sizeStack->setContentsMargins(0, 0, 0, 0);
    sizeStack->setSpacing(8);
    const auto editing = [this](bool started) { sliderEditingChanged(started); };
    m_padding = new BackgroundSlider(m_strings.padding, 0, 200,
        [this](qint64 value) {
            if (m_model)
                m_model->setPaddingPoints(double(value));
        },
        editing, size);
    sizeStack->addWidget(m_padding);
    // Corners and shadow share a container so that sync() can disable both at once for transparent
    // content while padding stays available.
    m_cornersAndShadow = new QWidget(size);
    auto* group = new QVBoxLayout(m_cornersAndShadow);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(8);
    m_corners = new BackgroundSlider(m_strings.corners, 0, 32,
        [this](qint64 value) {
            if (m_model)
                m_model->setCornerPoints(double(value));
        },
        editing, m_cornersAndShadow);
    m_shadow = new BackgroundSlider(m_strings.shadow, 0, 100,
        [this](qint64 value) {
            if (m_model)
                m_model->setShadowLevel(double(value));
        },
        editing, m_cornersAndShadow);
    group->addWidget(m_corners);
    group->addWidget(m_shadow);
    sizeStack->addWidget(m_cornersAndShadow);
    m_windowNote = noteLabel(m_strings.windowNote, size);
    sizeStack->addWidget(m_windowNote);
    stack->addWidget(size);

    auto* aspect = new QWidget(m_sections);
    auto* aspectRow = new QHBoxLayout(aspect);
    aspectRow->setContentsMargins(0, 0, 0, 0);
    aspectRow->setSpacing(8);
    aspectRow->addWidget(new DimmableLabel(m_strings.aspectRatio, aspect));
    aspectRow->addStretch(1);
    m_aspectMenu = new QComboBox(aspect);
    m_aspectMenu->setAccessibleName(m_strings.aspectRatio);
    m_aspectMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* entries = new QStandardItemModel(m_aspectMenu);
    const auto addEntry = [&](const QString& title, const QVariant& data) {
        auto* item = new QStandardItem(title);
        item->setData(data, Qt::UserRole);
        entries->appendRow(item);
    };
    // Headings have no flags, so they cannot be picked. They also carry no data, which looks just
    // like the automatic entry; the enabled flag is what tells the two apart in chooseAspectRatio
    // and sync.
    const auto addHeading = [&](const QString& title) {
        auto* item = new QStandardItem(title);
        item->setFlags(Qt::NoItemFlags);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        entries->appendRow(item);
    };
    addEntry(m_strings.automatic, ratioData(std::nullopt));
    addEntry(ratioTitle(AspectRatio::square), ratioData(AspectRatio::square));
    addHeading(m_strings.landscape);
    for (const AspectRatio& ratio : landscapeRatios())
        addEntry(ratioTitle(ratio), ratioData(ratio));
    addHeading(m_strings.portrait);
    for (const AspectRatio& ratio : portraitRatios())
        addEntry(ratioTitle(ratio), ratioData(ratio));
    m_aspectMenu->setModel(entries);
    // activated is emitted for the user's choice only, so setCurrentIndex in sync() does not come
    // back here.
    connect(m_aspectMenu, &QComboBox::activated, this, &BackgroundPanel::chooseAspectRatio);
    aspectRow->addWidget(m_aspectMenu);
    stack->addWidget(aspect);

    scroll->setWidget(m_sections);
    panel->addWidget(scroll, 1);
}

void BackgroundPanel::chooseAspectRatio(int index)
{
    if (!m_model || index < 0)
        return;
    const QVariant data = m_aspectMenu->itemData(index, Qt::UserRole);
    // This must come before the data is examined, or a heading would be taken for the automatic
    // entry and clear the ratio.
    if (!(m_aspectMenu->model()->flags(m_aspectMenu->model()->index(index, 0)) & Qt::ItemIsEnabled))
        return;
    if (!data.isValid()) {
        m_model->setBackgroundAspectRatio(std::nullopt);
        return;
    }
    const QSize size = data.toSize();
    m_model->setBackgroundAspectRatio(AspectRatio { size.width(), size.height() });
}

void BackgroundPanel::rebuildPalette(const AnnotationColor& colour)
{
    // sync() calls this on each refresh, so an unchanged colour returns early; otherwise changing
    // an unrelated setting, such as padding, would replace the palette widget.
    if (m_palette && m_paletteColour == colour)
        return;
    delete m_palette;
    m_paletteColour = colour;
    // The second callback copies the colour, because the parameter is a reference that may not
    // outlive this call.
    m_palette = new ColorPalette(colour, m_paletteNames, m_otherColor, m_strings.colors, 0,
        [this](const AnnotationColor& chosen) {
            if (m_model)
                m_model->setBackgroundFill(BackgroundFill::solid(chosen));
        },
        [this, colour]() { showColorPanel(colour); }, m_paletteHolder);
    m_paletteHolder->layout()->addWidget(m_palette);
}

// Copies the model's state into the widgets and never the other way round, so it can be run again
// at any time. Without a model the widgets keep what they last showed.
void BackgroundPanel::sync()
{
    if (!m_model)
        return;
    const EditorModel& model = *m_model;
    const bool cropping = model.tool() == EditorTool::crop;
    m_switch->setChecked(model.hasBackground());
    m_switch->setEnabled(!cropping);
    m_sections->setEnabled(controlsEnabled(model));
    m_croppingNote->setVisible(cropping);

    // Read whether or not the model has a background, so the disabled controls still display
    // settings.
    const Background& shown = model.shownBackground();
    const bool solid = shown.fill.solidColor() != nullptr;
    fillButton(solid)->setChecked(true);
    m_grid->setVisible(!solid);
    m_paletteHolder->setVisible(solid);
    if (const BackgroundGradient* gradient = shown.fill.gradient()) {
        m_grid->setSelected(*gradient);
        delete m_palette;
        // rebuildPalette tests and deletes this pointer, so it must not be left pointing to the
        // deleted palette.
        m_palette = nullptr;
        m_paletteColour.reset();
    } else if (const AnnotationColor* colour = shown.fill.solidColor()) {
        rebuildPalette(*colour);
    }

    const auto points = [this](qint64 value) { return m_strings.points ? m_strings.points(value) : QString::number(value); };
    const qint64 padding = model.paddingPoints();
    const qint64 corners = model.cornerPoints();
    // Clamped before both uses, so knob and text agree here, unlike corners, whose text may exceed
    // the slider's range.
    const qint64 level = std::clamp<qint64>(model.shadowLevel(), 0, 100);
    m_padding->showValue(padding, points(padding));
    m_corners->showValue(corners, points(corners));
    m_shadow->showValue(level, m_strings.percent ? m_strings.percent(level) : QString::number(level));
    m_cornersAndShadow->setEnabled(!model.isTransparent());
    m_windowNote->setVisible(model.isTransparent());

    // Stays at -1 when no entry has exactly this width and height, and the menu then shows no
    // selection: 16:9 is found at row 6, while 32:18 is not found.
    int current = -1;
    for (int i = 0; i < m_aspectMenu->count(); ++i) {
        if (!(m_aspectMenu->model()->flags(m_aspectMenu->model()->index(i, 0)) & Qt::ItemIsEnabled))
            continue;
        if (m_aspectMenu->itemData(i, Qt::UserRole) == ratioData(shown.aspectRatio)) {
            current = i;
            break;
        }
    }
    m_aspectMenu->setCurrentIndex(current);
}

void BackgroundPanel::sliderEditingChanged(bool started)
{
    if (!m_model)
        return;
    if (started) {
        // Runs before beginInteraction, so whatever it commits lies outside the bracket around the
        // drag.
        m_model->commitEditing();
        m_model->beginInteraction();
    } else {
        m_model->endInteraction();
    }
}

void BackgroundPanel::showColorPanel(const AnnotationColor& color)
{
    if (!m_model)
        return;
    EditorModel* model = m_model;
    // The callback may run long after this call, so it holds the model weakly and does not capture
    // the panel at all.
    const QPointer<EditorModel> weak(model);
    ColorPanelBridge::shared().open(model, color, false, [weak](const AnnotationColor& chosen) {
        // If the fill has been switched to a gradient in the meantime, a late colour is dropped
        // instead of replacing that gradient.
        if (!weak || weak->fillKind() != BackgroundDefaults::FillKind::solid)
            return;
        weak->setBackgroundFill(BackgroundFill::solid(chosen.opaque()));
    });
}

/*
 * Builds and paints a grid of round colour swatches with a button under it, and hands clicks on
 * either out through two optional callbacks. The palette works out which swatch is marked from the
 * colour given to its constructor, so a click reports a choice without moving the mark. Each
 * swatch paints its own disc, selection ring and focus line, and takes clicks only inside its
 * circle.
 */
#include "ZevizuZur/ColorPicking/ColorPalette.h"

#include "CoreKit/ZelvixTheme.h"

#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int swatchSide = 26;
constexpr int swatchInset = 3;
constexpr int gridSpacing = 8;

} // namespace

PaletteSwatch::PaletteSwatch(PaletteColor color, bool selected, const QString& name, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    // Checked is how the selected swatch is told apart, to the eye and to assistive technology; a click only
    // chooses, it never toggles.
    setCheckable(true);
    setChecked(selected);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
    setToolTip(name);
    setFixedSize(swatchSide, swatchSide);
}

QSize PaletteSwatch::sizeHint() const
{
    return { swatchSide, swatchSide };
}

// Tests the centre of the pixel against a circle of radius 13. For (0, 0) the offset is (-12.5,
// -12.5), and 312.5 exceeds 169, so the corner does not react; for (13, 0) it is (0.5, -12.5), and
// 156.5 does.
bool PaletteSwatch::hitButton(const QPoint& pos) const
{
    const QPointF centre(swatchSide / 2.0, swatchSide / 2.0);
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (swatchSide / 2.0) * (swatchSide / 2.0);
}

void PaletteSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AnnotationColor colour = m_color.color();
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.25);
    // The 1-point border lies inside the 20-point circle.
    const QRectF disc(swatchInset, swatchInset, swatchSide - 2 * swatchInset, swatchSide - 2 * swatchInset);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.cgColor());
    painter.drawEllipse(disc);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so moving the path in by half its width puts the border
    // between 3 and 4 and not across the disc's edge.
    painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    if (isChecked()) {
        // The ring covers 0 to 2 from the widget's edge, which leaves a gap of one unit before the
        // disc starts at 3.
        painter.setPen(QPen(ZelvixTheme::accent().resolved(palette()), 2));
        painter.drawEllipse(QRectF(1, 1, swatchSide - 2, swatchSide - 2));
    }
    if (hasFocus()) {
        QPen focus(palette().color(QPalette::Highlight), 1, Qt::DotLine);
        painter.setPen(focus);
        // Covers 0 to 1, over the outer half of the ring, so a selected swatch still shows that it
        // has focus. The brush must still be empty here, or the ellipse would fill over the disc.
        painter.drawEllipse(QRectF(0.5, 0.5, swatchSide - 1, swatchSide - 1));
    }
}

ColorPalette::ColorPalette(const AnnotationColor& selected, QHash<PaletteColor, QString> names,
    const QString& otherColor, const QString& label, double inset, std::function<void(const AnnotationColor&)> choose,
    std::function<void()> other, QWidget* parent)
    : QWidget(parent)
    , selected(selected)
    , names(std::move(names))
    , otherColor(otherColor)
    , label(label)
    , choose(std::move(choose))
    , other(std::move(other))
{
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(10);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_group = new QWidget(this);
    m_group->setAccessibleName(label);
    auto* grid = new QGridLayout(m_group);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(gridSpacing);
    grid->setVerticalSpacing(gridSpacing);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    const QList<PaletteColor> cases = PaletteColor::allCases();
    for (int i = 0; i < cases.size(); ++i) {
        const PaletteColor colour = cases[i];
        // The member is read because the parameter of the same name has already been moved from.
        auto* swatch = new PaletteSwatch(colour, isSelected(colour, selected), spokenName(colour, this->names), m_group);
        // A checkable button has already flipped its state when clicked is emitted, so the handler
        // has to put the mark back first.
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch, colour]() {
            // The mark follows `selected`, which only a new palette changes.
            swatch->setChecked(isSelected(colour, this->selected));
            if (this->choose)
                this->choose(colour.color().opaque());
        });
        // Fills row by row: index 5 lands in row 1, column 1.
        grid->addWidget(swatch, i / 4, i % 4);
        m_swatches.append(swatch);
    }
    stack->addWidget(m_group, 0, Qt::AlignLeft);

    m_otherButton = new QPushButton(otherColor, this);
    connect(m_otherButton, &QPushButton::clicked, this, [this]() {
        if (this->other)
            this->other();
    });
    stack->addWidget(m_otherButton, 0, Qt::AlignLeft);
    // Must come after the layout is installed, because setInset writes to layout().
    setInset(inset);
}

void ColorPalette::setInset(double inset)
{
    m_inset = inset;
    // Negative insets count as 0, and halves round up, so 2.5 gives a margin of 3.
    const int margin = int(std::lround(std::max(0.0, inset)));
    layout()->setContentsMargins(margin, margin, margin, margin);
}

bool ColorPalette::isSelected(PaletteColor color, const AnnotationColor& selected)
{
    const AnnotationColor swatch = color.color();
    return selected.alpha == 1 && swatch.red == selected.red && swatch.green == selected.green
        && swatch.blue == selected.blue;
}

QString ColorPalette::spokenName(PaletteColor color, const QHash<PaletteColor, QString>& names)
{
    const auto found = names.constFind(color);
    return found != names.cend() ? *found : color.rawValue();
}

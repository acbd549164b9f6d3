/*
 * Builds a preview card from stacked child widgets and shows or hides them as its model changes.
 * The constructor creates the layers from bottom to top: drag host, cover, flash, menu, badge,
 * corner icons and outline. Mouse entry and exit go to the drag host's hover callback, not
 * straight to the model; when the model emits changed(), refresh() sets visibility and positions
 * afresh. Button clicks leave through the one action callback given to the constructor.
 */
#include "PostCaptureKit/PreviewCardView.h"

#include "PostCaptureKit/PreviewCardModel.h"
#include "PostCaptureKit/PreviewDragHost.h"
#include "PostCaptureKit/PreviewTheme.h"

#include <QBitmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace {

constexpr double cornerRadius = 10;

// The size is applied in pixels despite the parameter's name, so text keeps its proportion to the
// fixed pixel sizes of the buttons and the badge.
QFont systemFont(double pointSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(qRound(pointSize));
    font.setWeight(weight);
    return font;
}

// Gives #AARRGGBB, which Qt style sheets accept, so the translucent button colours keep their
// alpha.
QString colorName(const QColor& c) { return c.name(QColor::HexArgb); }

} // namespace

// ---- CardButton

CardButton::CardButton(const QString& title, const QString& symbol, bool prominent, QWidget* parent)
    : QPushButton(title, parent)
{
    // Clicking a button must not pull the keyboard focus onto it.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(132, 23);
    setFont(systemFont(12, QFont::Medium));
    setToolTip(title);
    setObjectName(QStringLiteral("cardButton"));
    const QColor accent = PreviewTheme::accent(parent);
    const QColor text = prominent ? PreviewTheme::onAccent(parent) : PreviewTheme::primary(parent);
    setIcon(PreviewTheme::icon(symbol, text, 12));
    setIconSize(QSize(12, 12));
    QColor plain = PreviewTheme::primary(parent);
    plain.setAlphaF(0.08);
    QColor border = PreviewTheme::primary(parent);
    border.setAlphaF(0.18);
    // Colours are read from the parent's theme once and baked into the style sheet. The plain
    // style uses its border colour again as the pressed background, while the prominent one
    // darkens the accent.
    setStyleSheet(prominent
            ? QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:6px;padding:0 8px;}"
                             "QPushButton:pressed{background:%3;}")
                  .arg(colorName(accent), colorName(text), colorName(accent.darker(120)))
            : QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:6px;padding:0 8px;}"
                             "QPushButton:pressed{background:%3;}")
                  .arg(colorName(plain), colorName(text), colorName(border)));
}

// ---- CardIcon

CardIcon::CardIcon(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(20, 20);
    setToolTip(title);
    setAccessibleName(title);
    // The text is not drawn, as paintEvent() paints only the glyph.
    setText(title);
    // Without a cursor of its own the icon would take over the one set on its parent.
    setCursor(Qt::ArrowCursor);
}

void CardIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap glyph = PreviewTheme::icon(m_symbol, PreviewTheme::primary(this), 9, devicePixelRatioF());
    // A 9 pixel glyph in a 20 pixel button starts at 5.5, which centres it.
    painter.drawPixmap(QPointF((width() - 9) / 2.0, (height() - 9) / 2.0), glyph);
}

// ---- VideoBadge

VideoBadge::VideoBadge(const PreviewVideo& video, QWidget* parent)
    : QWidget(parent)
    , m_video(video)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("videoBadge"));
    // The badge repeats what the card already says; screen readers skip it.
    setAccessibleName(QString());
    // Leaves 6 pixels free on each side of the capsule; paintEvent() draws it at (6, 6) to match.
    resize(capsuleSize() + QSize(12, 12));
}

QString VideoBadge::formatDuration(Async::Duration duration)
{
    const double seconds = std::chrono::duration<double>(duration).count();
    const long long total = std::max(0LL, (long long)std::nearbyint(seconds));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString VideoBadge::kindText() const { return m_video.kind == PreviewVideo::Kind::gif ? QStringLiteral("GIF") : QString(); }

// Adds up the same paddings, fonts and 10 pixel icon that paintEvent() steps through, so a change
// in one needs the same change in the other. A video whose duration text is 20 wide gives 6 + 10 +
// 3 + 20 + 6 = 45 by 17.
QSize VideoBadge::capsuleSize() const
{
    QFont durationFont = systemFont(10, QFont::DemiBold);
    durationFont.setStyleHint(QFont::Monospace);
    const int durationWidth = QFontMetrics(durationFont).horizontalAdvance(durationText());
    const int kindWidth = m_video.kind == PreviewVideo::Kind::gif
        ? QFontMetrics(systemFont(9, QFont::Black)).horizontalAdvance(kindText())
        : 10;
    return QSize(6 + kindWidth + 3 + durationWidth + 6, 2 + 13 + 2);
}

void VideoBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize capsule = capsuleSize();
    const QRectF box(6, 6, capsule.width(), capsule.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(PreviewTheme::navy());
    // A radius of half the height makes the ends full semicircles.
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    double x = box.x() + 6;
    painter.setPen(PreviewTheme::cream());
    if (m_video.kind == PreviewVideo::Kind::gif) {
        const QFont font = systemFont(9, QFont::Black);
        painter.setFont(font);
        const int w = QFontMetrics(font).horizontalAdvance(kindText());
        painter.drawText(QRectF(x, box.y(), w, box.height()), Qt::AlignVCenter | Qt::AlignLeft, kindText());
        x += w;
    } else {
        // Half of the 10 pixel icon lies above the capsule's middle, half below.
        painter.drawPixmap(QPointF(x, box.center().y() - 5),
            PreviewTheme::icon(QStringLiteral("video"), PreviewTheme::cream(), 10, devicePixelRatioF()));
        x += 10;
    }
    x += 3;
    QFont font = systemFont(10, QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    // The rectangle runs to the capsule's edge, so the right padding serves as slack for the
    // left-aligned text.
    painter.drawText(QRectF(x, box.y(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
        durationText());
}

// ---- PreviewCardView

class PreviewCardView::Cover final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Nearly opaque, it dims the content under the menu or the flash while leaving a trace of it
    // visible.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor color = PreviewTheme::surface(this);
        color.setAlphaF(0.97);
        painter.fillRect(rect(), color);
    }
};

class PreviewCardView::Outline final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PreviewTheme::outline(this), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 pixel pen is centred on its path, so the half pixel inset keeps the whole stroke
        // inside the widget, and the radius shrinks by the same amount to stay concentric.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5,
            cornerRadius - 0.5);
    }
};

// `dragHost` must not be null and becomes a child of the card, which then deletes it. `model` and
// `act` may be empty: the card then stays in its resting state, or its clicks do nothing.
PreviewCardView::PreviewCardView(const QSizeF& size, const PreviewStrings& strings, PreviewCardModel* model,
    PreviewDragHost* dragHost, std::optional<PreviewVideo> video, std::function<void(PreviewItemAction)> act)
    : m_model(model)
    , m_dragHost(dragHost)
    , m_video(video)
{
    const QSize cardSize = size.toSize();
    setFixedSize(cardSize);
    setAccessibleName(strings.preview);
    setAttribute(Qt::WA_Hover);

    // Later siblings lie on top of earlier ones, so the host has to come first. The cover and the
    // flash let mouse events through, so it can still be reached below them.
    dragHost->setParent(this);
    dragHost->setGeometry(rect());

    m_cover = new Cover(this);
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cover->setGeometry(rect());

    m_flash = new QWidget(this);
    m_flash->setObjectName(QStringLiteral("flash"));
    m_flash->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* flashRow = new QHBoxLayout(m_flash);
    flashRow->setContentsMargins(12, 5, 12, 5);
    flashRow->setSpacing(5);
    auto* flashIcon = new QLabel(m_flash);
    flashIcon->setPixmap(PreviewTheme::icon(QStringLiteral("checkmark"), PreviewTheme::accent(this), 13));
    m_flashText = new QLabel(m_flash);
    m_flashText->setObjectName(QStringLiteral("flashText"));
    m_flashText->setFont(systemFont(12, QFont::Medium));
    m_flashText->setStyleSheet(QStringLiteral("color:%1;").arg(colorName(PreviewTheme::accent(this))));
    flashRow->addWidget(flashIcon);
    flashRow->addWidget(m_flashText);

    // Each handler keeps its own copy of the callback and its action, as the clicks come long
    // after the constructor has returned.
    auto run = [act](PreviewItemAction action) {
        return [act, action] {
            if (act)
                act(action);
        };
    };

    m_menu = new QWidget(this);
    auto* column = new QVBoxLayout(m_menu);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    // The buttons take their theme colours from the card at creation; adding them to the column
    // then makes them children of m_menu, so they show and hide with it.
    m_copy = new CardButton(strings.copy, QStringLiteral("copy"), true, this);
    m_save = new CardButton(strings.save, QStringLiteral("save"), false, this);
    m_showInFinder = new CardButton(strings.showInFinder, QStringLiteral("folder"), false, this);
    column->addWidget(m_copy);
    column->addWidget(m_save);
    column->addWidget(m_showInFinder);
    connect(m_copy, &QPushButton::clicked, this, run(PreviewItemAction::copy));
    connect(m_save, &QPushButton::clicked, this, run(PreviewItemAction::save));
    connect(m_showInFinder, &QPushButton::clicked, this, run(PreviewItemAction::showInFinder));
    // Stills and videos can be edited, with a pencil or scissors as the icon; a GIF gets no edit
    // button.
    if (!video || video->kind == PreviewVideo::Kind::video) {
        m_edit = new CardButton(strings.edit, video ? QStringLiteral("scissors") : QStringLiteral("pencil"), false, this);
        column->addWidget(m_edit);
        connect(m_edit, &QPushButton::clicked, this, run(PreviewItemAction::edit));
    }

    if (video)
        m_badge = new VideoBadge(*video, this);

    m_closeIcon = new CardIcon(QStringLiteral("close"), strings.close, this);
    m_closeIcon->setObjectName(QStringLiteral("closeIcon"));
    connect(m_closeIcon, &QAbstractButton::clicked, this, run(PreviewItemAction::close));
    // Only stills can be pinned, which is why refresh() tests m_pinIcon before using it.
    if (!video) {
        m_pinIcon = new CardIcon(QStringLiteral("pin"), strings.pin, this);
        m_pinIcon->setObjectName(QStringLiteral("pinIcon"));
        connect(m_pinIcon, &QAbstractButton::clicked, this, run(PreviewItemAction::pin));
    }

    m_outline = new Outline(this);
    m_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_outline->setGeometry(rect());

    // Clipped to the card's rounded shape, children included.
    QBitmap mask(cardSize);
    // In a mask color0 pixels are cut away and color1 pixels stay, so the bitmap starts empty and
    // gains the rounded card.
    mask.fill(Qt::color0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::color1);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    setMask(mask);

    if (model)
        connect(model, &PreviewCardModel::changed, this, &PreviewCardView::refresh);
    refresh();
}

// Derives the whole layout from the model's current values, so it can run at any time and in any
// state. A flash wins over the menu, and the badge shows only when neither hover nor flash covers
// the card.
void PreviewCardView::refresh()
{
    const bool hovered = m_model && m_model->isHovered();
    const bool saved = m_model && m_model->isSaved();
    const std::optional<QString> flash = m_model ? m_model->flash() : std::nullopt;

    m_cover->setVisible(hovered || flash);
    m_flash->setVisible(bool(flash));
    if (flash) {
        m_flashText->setText(*flash);
        // The new text has to be in place before the size is taken, and the size before centring.
        m_flash->adjustSize();
        m_flash->move((width() - m_flash->width()) / 2, (height() - m_flash->height()) / 2);
    }
    m_menu->setVisible(!flash && hovered);
    // Save and show-in-folder share one place in the menu, depending on whether a file exists.
    m_save->setVisible(!saved);
    m_showInFinder->setVisible(saved);
    // Hidden buttons take no room, so visibility is settled first. Three visible buttons make 3 *
    // 23 + 2 * 5 = 79 pixels in height.
    m_menu->adjustSize();
    m_menu->move((width() - m_menu->width()) / 2, (height() - m_menu->height()) / 2);
    if (m_badge) {
        m_badge->setVisible(!hovered && !flash);
        // Flush with the corner, as the badge's own margin already sets the capsule 6 pixels in.
        m_badge->move(0, height() - m_badge->height());
    }
    m_closeIcon->setVisible(hovered);
    m_closeIcon->move(6, 6);
    if (m_pinIcon) {
        m_pinIcon->setVisible(hovered);
        m_pinIcon->move(width() - 6 - m_pinIcon->width(), 6);
    }
    // Keeps the border above every other child.
    m_outline->raise();
    update();
}

// Only reports the hover; the card's look changes once the model emits changed().
void PreviewCardView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Hover is tracked on the whole card: moving onto a button of the menu is still inside it.
    if (m_dragHost->onHover)
        m_dragHost->onHover(true);
}

void PreviewCardView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_dragHost->onHover)
        m_dragHost->onHover(false);
}

// The card paints nothing itself; all that shows comes from its children.
void PreviewCardView::paintEvent(QPaintEvent*) { }

// Centred and edge-bound children depend on the card's size, so they are placed again.
void PreviewCardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

/*
 * Shows a single notice in a panel of its own and closes it after a delay unless the pointer rests
 * on it. NoticeView mirrors the model: its changed signal leads to refresh(), which sets the texts
 * and hides the parts the notice lacks. Clicks travel through the view's action callback to
 * NoticeItem, which passes them to onClose or onAction. Hovering goes from the view to the item,
 * which records it in the model before it reschedules the close, since scheduleClose() reads it
 * there. NoticeAccessible presents the visible parts to assistive technology.
 */
#include "PostCaptureKit/PreviewNotice.h"

#include "PostCaptureKit/PreviewTheme.h"
#include "PostCaptureKit/PreviewWindow.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Width of the card alone. The padding comes on top on both sides, 280 + 2 * 6 = 292, and leaves
// room for the close button that sticks out over the corner.
constexpr int cardWidth = 280;
constexpr int outerPadding = 6;

QFont noticeFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Wraps the text to the width and returns at most maxLines lines joined by line breaks. With
// maxLines 3, two lines are taken as wrapped, and the third receives all the remaining text, its
// own line breaks folded into spaces, and is elided if too long. The breaks are put in here
// because the detail label has no word wrap.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the whole rest, cut at the tail.
            const QString rest = text.mid(line.textStart()).simplified();
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class NoticeView::Card final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = PreviewTheme::surface(this);
        fill.setAlphaF(0.97);
        painter.setBrush(fill);
        painter.setPen(QPen(PreviewTheme::outline(this), 1));
        // Inset by half the pen's width, so that the outline lies wholly inside the widget instead
        // of being clipped at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
    }
};

// Eight spokes turned by an endless animation, one round a second. The animation runs only between
// the show and hide events, so a hidden spinner causes no repaints.
class NoticeView::Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(1000);
        m_turn.setLoopCount(-1);
        QObject::connect(&m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent*) override { m_turn.start(); }
    void hideEvent(QHideEvent*) override { m_turn.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_turn.currentValue().toDouble());
        QColor color = PreviewTheme::accent(this);
        for (int i = 0; i < 8; ++i) {
            // Opacity climbs from 0.25 at the first spoke to 1 at the eighth, the fourth (i = 3)
            // getting about 0.57; this gives the turning wheel its tail. Eight steps of 45 degrees
            // make the full circle.
            color.setAlphaF(0.25 + 0.75 * i / 7.0);
            painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
            painter.rotate(45);
        }
    }

private:
    QVariantAnimation m_turn;
};

namespace {

class NoticeCloseButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PreviewTheme::navy());
        painter.drawEllipse(QRectF(rect()));
        // Centres the 8 point icon: in the 18 point button it starts at (18 - 8) / 2 = 5 on both
        // axes.
        painter.drawPixmap(QPointF((width() - 8) / 2.0, (height() - 8) / 2.0),
            PreviewTheme::icon(QStringLiteral("close"), PreviewTheme::cream(), 8, devicePixelRatioF()));
    }
};

} // namespace

/// The notice as assistive technology sees it: one element named with the title, holding the parts a user acts on
/// or reads (title, detail, action, close button) as its children, without the card and spacers around them.
class NoticeAccessible final : public QAccessibleWidget {
public:
    explicit NoticeAccessible(NoticeView* view)
        : QAccessibleWidget(view, QAccessible::Grouping)
    {
    }

    static QAccessibleInterface* factory(const QString& className, QObject* object)
    {
        // The class is matched by its name as text, so renaming NoticeView or moving it into a
        // namespace needs the same change here. For other classes the null result lets Qt go on to
        // its other factories.
        if (className == QLatin1String("NoticeView") && object && object->isWidgetType())
            return new NoticeAccessible(static_cast<NoticeView*>(object));
        return nullptr;
    }

    QString text(QAccessible::Text type) const override
    {
        // Read from the model on each request, so the name follows the current notice; it is empty
        // once the model is gone.
        if (type == QAccessible::Name)
            return view()->m_model ? view()->m_model->notice().title : QString();
        return QAccessibleWidget::text(type);
    }
    // The count, child() and indexOfChild() all work on parts(), so their indexes agree. Indexes
    // shift as parts come and go: without a detail, the action button moves from 2 to 1.
    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> shown = parts();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Gives -1 for null, for an interface without a widget behind it and for a widget that is
        // not among the visible parts.
        return child ? int(parts().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

private:
    NoticeView* view() const { return static_cast<NoticeView*>(widget()); }
    QList<QWidget*> parts() const
    {
        QList<QWidget*> shown;
        for (QWidget* part : { static_cast<QWidget*>(view()->m_title), static_cast<QWidget*>(view()->m_detail),
                 static_cast<QWidget*>(view()->m_action), static_cast<QWidget*>(view()->m_close) }) {
            // Asks whether the part would show if the view did, so the list is also right before
            // the panel is on screen.
            if (part->isVisibleTo(view()))
                shown.append(part);
        }
        return shown;
    }
};

NoticeView::NoticeView(NoticeModel* model, const QString& closeTitle, std::function<void(Action)> act)
    : m_model(model)
    , m_act(std::move(act))
{
    // A function-local static, so the factory is installed once per process, with the first view,
    // however many notices follow.
    static const bool accessible = [] {
        QAccessible::installFactory(&NoticeAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_Hover);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    outer->setSpacing(0);
    m_card = new Card(this);
    m_card->setFixedWidth(cardWidth);
    outer->addWidget(m_card);

    auto* row = new QHBoxLayout(m_card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    // No alignment of the row itself: an aligned layout is given its size hint's height, which counts a wrapped
    // title in the lines it would take at its preferred width, not at the card's.
    m_spinner = new Spinner(m_card);
    row->addWidget(m_spinner, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setFont(noticeFont(13, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_detail = new QLabel(m_card);
    m_detail->setObjectName(QStringLiteral("noticeDetail"));
    m_detail->setFont(noticeFont(12, QFont::Normal));
    QColor secondary = PreviewTheme::primary(this);
    secondary.setAlphaF(0.6);
    // HexArgb keeps the opacity in the colour's name: 0.6 becomes the leading 99 in #99rrggbb.
    m_detail->setStyleSheet(QStringLiteral("color:%1;").arg(secondary.name(QColor::HexArgb)));
    // A widget rather than layout spacing, so that it can be hidden together with the button. With
    // the column's spacing of 4 on either side, it puts 12 between the detail and the button.
    m_actionGap = new QWidget(m_card);
    m_actionGap->setFixedHeight(4);
    m_action = new QPushButton(m_card);
    m_action->setObjectName(QStringLiteral("noticeAction"));
    m_action->setFocusPolicy(Qt::NoFocus);
    m_action->setFont(noticeFont(11, QFont::Normal));
    m_action->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    column->addWidget(m_actionGap);
    column->addWidget(m_action, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_act)
            m_act(Action::perform);
    });

    // A child of the view and not of the card, and in no layout, since it has to reach beyond the
    // card's edge.
    m_close = new NoticeCloseButton(this);
    m_close->setObjectName(QStringLiteral("noticeClose"));
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setFixedSize(18, 18);
    m_close->setToolTip(closeTitle);
    m_close->setAccessibleName(closeTitle);
    // Straddles the card's top-left corner: 6 left of and 6 above it.
    m_close->move(outerPadding - 6, outerPadding - 6);
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_act)
            m_act(Action::close);
    });

    if (model)
        connect(model, &NoticeModel::changed, this, &NoticeView::refresh);
    // The signal reports later changes only, so the first state is fetched here; this also covers
    // a null model.
    refresh();
}

QString NoticeView::shownDetail() const { return m_detail->text(); }

void NoticeView::refresh()
{
    const PreviewNotice notice = m_model ? m_model->notice() : PreviewNotice {};
    m_spinner->setVisible(notice.isWorking);
    m_title->setText(notice.title);
    // The room left for the text: 280 less the row's side margins of 14 each is 252, and a visible
    // spinner takes 16 plus the row spacing of 10, leaving 226. The numbers must follow the
    // margins and spacing set in the constructor.
    const int textWidth = cardWidth - 28 - (notice.isWorking ? m_spinner->width() + 10 : 0);
    m_detail->setVisible(notice.detail.has_value());
    m_detail->setText(notice.detail ? elideToLines(*notice.detail, m_detail->font(), textWidth, 3) : QString());
    m_actionGap->setVisible(notice.actionTitle.has_value());
    m_action->setVisible(notice.actionTitle.has_value());
    m_action->setText(notice.actionTitle.value_or(QString()));
    // The close button shows only while the model says the pointer is over the notice.
    m_close->setVisible(m_model && m_model->isHovered());
    // It overlaps the card's corner and has to lie on top to be seen and clicked whole.
    m_close->raise();
}

QSize NoticeView::fittingSize()
{
    // The view is measured before it is first shown: drop what the layouts cached for the last notice.
    QLayout* row = m_card->layout();
    for (QLayout* each : findChildren<QLayout*>())
        each->invalidate();
    layout()->invalidate();
    // The wrapping title makes the height depend on the width, so the row is asked for its height
    // at exactly the card's width. A card 60 high then gives a view of 292 by 72.
    const int cardHeight = row->hasHeightForWidth() ? row->totalHeightForWidth(cardWidth) : row->totalSizeHint().height();
    return QSize(cardWidth + 2 * outerPadding, cardHeight + 2 * outerPadding);
}

void NoticeView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onHover)
        onHover(true);
}

void NoticeView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onHover)
        onHover(false);
}

// ---- NoticeItem

std::shared_ptr<NoticeItem> NoticeItem::make(const QString& closeTitle, PreviewPanelFactory& panels,
    Async::Clock& clock)
{
    std::shared_ptr<NoticeItem> item(new NoticeItem(clock));
    item->model = std::make_unique<NoticeModel>();
    // The callbacks hold the item weakly: the view may live on in a fading panel after the item is
    // gone, and must not keep it alive.
    std::weak_ptr<NoticeItem> weak = item;
    auto* view = new NoticeView(item->model.get(), closeTitle, [weak](NoticeView::Action action) {
        auto self = weak.lock();
        if (!self)
            return;
        // A click on the close button only reports the wish; the item is closed by whoever set
        // onClose.
        if (action == NoticeView::Action::close && self->onClose)
            self->onClose();
        else if (action == NoticeView::Action::perform && self->onAction)
            self->onAction();
    });
    view->onHover = [weak](bool hovered) {
        auto self = weak.lock();
        // Only a real change passes, so a repeated leave report does not restart the delay.
        if (!self || hovered == self->model->isHovered())
            return;
        self->model->setHovered(hovered);
        self->scheduleClose();
    };
    item->host = view;
    item->panel = panels.makePanel(QSize(cardWidth, 60), view);
    return item;
}

NoticeItem::~NoticeItem()
{
    if (closeTask)
        closeTask->cancel();
    // The panel is null here if close() already ran. Otherwise it is hidden and left to delete
    // itself.
    if (panel) {
        panel->orderOut();
        panel.release()->deleteWhenHidden();
    }
}

// Can be called more than once: the first call releases the panel, and later ones stop at the null
// check after cancelling a pending close.
void NoticeItem::close(bool animated)
{
    if (closeTask) {
        closeTask->cancel();
        closeTask.reset();
    }
    if (!panel)
        return;
    if (animated)
        panel->fadeOut(150ms);
    else
        panel->orderOut();
    // From here the panel owns itself, so a fade can finish even if the item is destroyed
    // meanwhile.
    panel.release()->deleteWhenHidden();
}

// Starts the delay afresh, replacing one already running, and leaves none running while the notice
// is hovered or has no closeAfter. With a delay of 5 s, a pointer that enters at 4 s and leaves at
// 10 s puts the close at 15 s.
void NoticeItem::scheduleClose()
{
    if (closeTask) {
        closeTask->cancel();
        closeTask.reset();
    }
    if (!closeAfter || model->isHovered())
        return;
    // Weak, so that a waiting task does not keep the item alive. weak_from_this() needs an item
    // already held by a shared_ptr, as make() returns it.
    std::weak_ptr<NoticeItem> weak = weak_from_this();
    closeTask = m_clock.schedule(*closeAfter, [weak] {
        if (auto self = weak.lock(); self && self->onClose)
            self->onClose();
    });
}

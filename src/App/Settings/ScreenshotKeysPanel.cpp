/*
 * A window-modal dialog that shows which screenshot keys are still taken, what using them would
 * change, and a button that applies them. Everything on screen is drawn from one snapshot,
 * m_state: the constructor reads it, a ScreenshotKeysPoll hands newer ones to setState, and
 * refresh rebuilds both lists, the note and the button from it. The helpers at the top make the
 * labels, icons and rows, while KeyCap paints a rounded key behind its text. fitToScreen sets the
 * height around the first show and after each rebuild of a visible panel. The keys are applied
 * only while no key is in use.
 */
#include "App/Settings/ScreenshotKeysPanel.h"

#include "App/Settings/SettingsTexts.h"
#include "App/Settings/ZelvixSettingsForm.h"
#include "CoreKit/Log.h"
#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"
#include "HotkeysKit/HotkeyCenter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

/// A font like `base` at another size factor and weight.
QFont styled(QFont font, qreal factor, QFont::Weight weight)
{
    // The factor multiplies the size the font already has: 10 points at 1.2 become 12.
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QLabel* panelLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // Key names and titles are shown literally, even if they contain characters that look like
    // markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// A small icon drawn here, so it looks the same with every icon theme: a filled dot or a check mark.
QLabel* glyph(bool checkMark, const QColor& color, int size)
{
    // All measures are fractions of `size`, so the mark keeps its shape at any size. At 12 the
    // check mark runs from (1.8, 6.6) down to (4.8, 9.6) and up to (10.2, 2.4), with a pen about
    // 1.7 wide.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (checkMark) {
        QPainterPath path;
        path.moveTo(size * 0.15, size * 0.55);
        path.lineTo(size * 0.4, size * 0.8);
        path.lineTo(size * 0.85, size * 0.2);
        painter.setPen(QPen(color, size / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0, 0, size, size));
    }
    // The painter has to let go of the pixmap before it is handed on.
    painter.end();
    auto* label = new QLabel;
    label->setPixmap(SymbolImages::unpainted(pixmap));
    return label;
}

// Returns the label it was given, so it can wrap a call inside addWidget.
QLabel* wrapping(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

QLabel* arrow()
{
    auto* label = panelLabel(QStringLiteral("\u2192"));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* noneNote()
{
    // A free function has no tr of its own; the class's is used, so the word is looked up in the
    // panel's translation context.
    return ZelvixSettingsForm::makeNote(ScreenshotKeysPanel::tr("none"));
}

QLabel* struckThrough(const QString& text)
{
    auto* label = panelLabel(text);
    QFont font = label->font();
    font.setStrikeOut(true);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

/// The rounded container both lists share, its rows divided by lines.
QFrame* makeList()
{
    auto* list = new QFrame;
    list->setFrameShape(QFrame::StyledPanel);
    list->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return list;
}

// Deletes the rows at once and not with deleteLater: the new rows are added right afterwards, and
// rowLabels, which searches the children by name, would otherwise still find the old ones. takeAt
// passes the item to the caller, so it is deleted here too.
void clearList(QWidget* list)
{
    QLayout* layout = list->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

/// One row of a list: one accessible element read as `label`.
QHBoxLayout* addListRow(QWidget* list, const QString& label, int spacing)
{
    // A divider goes in front of every row except the first, so three rows make five widgets.
    // Dividers carry no "listRow" name, which keeps them out of rowLabels and changeRowCaps.
    if (list->layout()->count() > 0) {
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        list->layout()->addWidget(divider);
    }
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("listRow"));
    row->setMinimumHeight(36);
    // The accessible name is also what rowLabels reads back, so it must describe the whole row.
    row->setAccessibleName(label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(spacing);
    // The row joins the list before it is filled; the returned layout already belongs to it, and
    // the caller only adds to it.
    list->layout()->addWidget(row);
    return layout;
}

QStringList rowLabels(const QWidget* list)
{
    QStringList labels;
    // Only direct children count, so a widget of that name deeper inside a row would not be taken
    // for a row.
    for (const QWidget* row : list->findChildren<QWidget*>(QStringLiteral("listRow"), Qt::FindDirectChildrenOnly))
        labels.append(row->accessibleName());
    return labels;
}

} // namespace

KeyCap::KeyCap(const QString& keys, bool highlighted, QWidget* parent)
    : QLabel(keys, parent)
    , m_highlighted(highlighted)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // The margins leave room between the text and the edge that paintEvent draws around the whole
    // widget.
    setContentsMargins(6, 1, 6, 1);
    setFont(styled(font(), 1.0, highlighted ? QFont::DemiBold : QFont::Medium));
    // A row short of room wraps the names beside it instead: a key cap squeezed below its text cut off both ends.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const
{
    // A single character still gets a cap 40 wide, while a longer text keeps its own width. The 0
    // leaves the height to the label.
    return QLabel::sizeHint().expandedTo(QSize(40, 0));
}

QSize KeyCap::minimumSizeHint() const
{
    // With the minimum equal to the hint, a layout does not squeeze the cap below its text.
    return sizeHint();
}

// Paints the cap first and then lets QLabel draw the text over it. The colours are resolved on
// each paint, so a changed palette shows at the next one.
void KeyCap::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ZelvixTheme::accent().resolved(palette());
    QColor fill = m_highlighted ? accent : palette().color(QPalette::Mid);
    fill.setAlphaF(m_highlighted ? 0.12 : 0.5);
    painter.setBrush(fill);
    painter.setPen(QPen(m_highlighted ? accent : palette().color(QPalette::Mid), 1));
    // A pen 1 wide is centred on the outline. The inset of half a pixel keeps the whole stroke
    // inside: a cap 40 wide is outlined from 0.5 to 39.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    // Two painters must not be active on one widget, so this one ends before QLabel opens its own.
    painter.end();
    QLabel::paintEvent(event);
}

ScreenshotKeysPanel::ScreenshotKeysPanel(const ScreenshotKeysServices& services, QString place, QWidget* parent)
    : QDialog(parent)
    , m_services(services)
    , m_place(std::move(place))
    , m_state(ScreenshotKeysState::current(services.hotkeys))
{
    setObjectName(QStringLiteral("screenshotKeysPanel"));
    setWindowModality(Qt::WindowModal);
    // Qt deletes the panel once it is accepted or rejected, so it must be created with new, and a
    // plain pointer to it is not valid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // With the width fixed, only the height has to be worked out, and fitToScreen can ask how tall
    // the wrapped text is at this width.
    setFixedWidth(540);
    // The child widgets inherit this palette, and refresh reads its Window colour as the
    // background against which the orange dot must stand out.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, ZelvixTheme::accent().resolved(tinted));
    tinted.setColor(QPalette::Window, ZelvixTheme::surface().resolved(tinted));
    setPalette(tinted);
    setAutoFillBackground(true);

    // The steps scroll when the screen is too short for them; the buttons below stay in view.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The steps follow the width of the viewport, so their labels wrap and no horizontal scrolling
    // is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the steps paint no background, so the panel's own surface shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* steps = new QWidget;
    steps->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(steps);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(18);

    auto* title = panelLabel(tr("Use ⇧⌘3, ⇧⌘4 and ⇧⌘5 with Vantorelle"));
    title->setFont(styled(title->font(), 1.2, QFont::DemiBold));
    title->setWordWrap(true);
    setWindowTitle(title->text());
    column->addWidget(title);

    const auto headline = [](const QString& text) {
        QLabel* label = panelLabel(text);
        label->setFont(styled(label->font(), 1.0, QFont::DemiBold));
        return label;
    };

    auto* step1 = new QVBoxLayout;
    step1->setSpacing(8);
    step1->addWidget(headline(tr("1. Turn them off in macOS")));
    auto* where = panelLabel(
        tr("In System Settings › Keyboard › Keyboard Shortcuts… › Screenshots, uncheck these three items:"));
    where->setWordWrap(true);
    where->setForegroundRole(QPalette::PlaceholderText);
    step1->addWidget(where);
    m_keyList = makeList();
    step1->addWidget(m_keyList);
    auto* openRow = new QHBoxLayout;
    openRow->setSpacing(10);
    m_openSettings = new QPushButton(tr("Open Keyboard Settings"));
    // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would take
    // the Return key. With this off here and on Cancel, Return stays with the default button,
    // m_use.
    m_openSettings->setAutoDefault(false);
    openRow->addWidget(m_openSettings);
    openRow->addWidget(ZelvixSettingsForm::makeNote(tr("This list updates by itself.")), 1);
    step1->addLayout(openRow);
    column->addLayout(step1);

    auto* step2 = new QVBoxLayout;
    step2->setSpacing(8);
    step2->addWidget(headline(tr("2. What changes in Vantorelle")));
    m_changeList = makeList();
    step2->addWidget(m_changeList);
    step2->addWidget(ZelvixSettingsForm::makeNote(
        tr("If another screenshot app uses these keys, remove them there too: Vantorelle can't tell.")));
    column->addLayout(step2);
    m_scroll->setWidget(steps);
    // The stretch gives spare or missing height to the steps alone; the footer keeps its size.
    outer->addWidget(m_scroll, 1);

    m_footer = new QVBoxLayout;
    m_footer->setContentsMargins(24, 0, 24, 24);
    m_footer->setSpacing(18);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    m_footer->addWidget(divider);

    auto* bottom = new QHBoxLayout;
    m_note = ZelvixSettingsForm::makeNote(QString());
    // A single line keeps the footer's height the same whichever status text is shown, and
    // fitToScreen counts on that height.
    m_note->setWordWrap(false);
    bottom->addWidget(m_note);
    bottom->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setAutoDefault(false);
    bottom->addWidget(m_cancel);
    m_use = new QPushButton(tr("Use These Keys"));
    m_use->setAutoDefault(false);
    m_use->setDefault(true);
    bottom->addWidget(m_use);
    m_footer->addLayout(bottom);
    outer->addLayout(m_footer);

    connect(m_openSettings, &QPushButton::clicked, this, [this]() { openKeyboardSettings(m_services, m_place); });
    connect(m_cancel, &QPushButton::clicked, this, &ScreenshotKeysPanel::reject);
    connect(m_use, &QPushButton::clicked, this, &ScreenshotKeysPanel::useKeys);

    // The poll gets one callback to read the current state and one to replace it, both bound to
    // this panel. The last function compares old and new for the log: it writes a line only when
    // the set of used keys differs, so a change in titles or planned changes alone is not logged.
    new ScreenshotKeysPoll(this, m_services,
        { [this]() { return m_state; }, [this](const ScreenshotKeysState& state) { setState(state); } },
        [](const ScreenshotKeysState& before, const ScreenshotKeysState& after) {
            if (before.usedByMacOS != after.usedByMacOS)
                Log::hotkeys().info(QStringLiteral("Screenshot keys: macOS now uses %1").arg(after.keyList()));
        });
    // Comes last because it fills the lists, the note and the button created above.
    refresh();
}

QString ScreenshotKeysPanel::statusNote(qsizetype keysInUse)
{
    if (keysInUse == 0)
        return tr("All set.");
    if (keysInUse == 1)
        return tr("Turns on when you turn off the last item.");
    // Two keys in use give the same text as three; only the last one has a wording of its own.
    return tr("Turns on when the three items are off.");
}

QString ScreenshotKeysPanel::statusNote() const
{
    return m_note->text();
}

// Puts a change into words by which sides are present: both and equal "stays", both and different
// "becomes", only the old one "loses", only the new one "gets". With neither, the title stands
// alone. The order matters, since the later tests rely on the case of both having returned.
QString ScreenshotKeysPanel::changeLabel(const ScreenshotKeysChange& change)
{
    const QString title = SettingsTexts::title(change.action);
    if (change.before && change.after) {
        if (*change.before == *change.after)
            return tr("%1: stays %2").arg(title, *change.after);
        return tr("%1: %2 becomes %3").arg(title, *change.before, *change.after);
    }
    if (change.before)
        return tr("%1: loses %2").arg(title, *change.before);
    if (change.after)
        return tr("%1: gets %2").arg(title, *change.after);
    return title;
}

QStringList ScreenshotKeysPanel::keyRowLabels() const
{
    return rowLabels(m_keyList);
}

QStringList ScreenshotKeysPanel::changeRowLabels() const
{
    return rowLabels(m_changeList);
}

// One entry per row in the order of changeRowLabels. A row whose action loses its key has no cap
// and gives an empty list, so the positions still match.
QList<QList<KeyCap*>> ScreenshotKeysPanel::changeRowCaps() const
{
    QList<QList<KeyCap*>> caps;
    for (const QWidget* row : m_changeList->findChildren<QWidget*>(QStringLiteral("listRow"), Qt::FindDirectChildrenOnly))
        caps.append(row->findChildren<KeyCap*>());
    return caps;
}

void ScreenshotKeysPanel::setState(const ScreenshotKeysState& state)
{
    m_state = state;
    refresh();
}

// Rebuilds both lists from nothing, so pointers to rows or caps obtained earlier, for example from
// changeRowCaps, are invalid afterwards.
void ScreenshotKeysPanel::refresh()
{
    const QColor accent = ZelvixTheme::accent().resolved(palette());
    clearList(m_keyList);
    for (ScreenshotKey key : ScreenshotKey::allCases()) {
        const bool stillOn = m_state.usedByMacOS.contains(key);
        const QString keys = key.shortcutDescription();
        const QString name = keyName(m_state, key);
        QHBoxLayout* row = addListRow(
            m_keyList, stillOn ? tr("%1, %2: still on").arg(keys, name) : tr("%1, %2: off").arg(keys, name), 10);
        row->addWidget(new KeyCap(keys, false));
        // The name takes the room the row has and wraps when that is short.
        row->addWidget(wrapping(panelLabel(name)), 1);
        row->addSpacing(8);
        // The orange of a key still taken, at a tone an icon can be seen in (3:1) on the panel in either appearance.
        const QColor taken = ZelvixTheme::readableTone(QColor(0xff, 0x95, 0x00), palette().color(QPalette::Window), 3.0);
        QLabel* icon = stillOn ? glyph(false, taken, 7) : glyph(true, accent, 12);
        row->addWidget(icon);
        QLabel* status = panelLabel(stillOn ? tr("Still on") : tr("Off"));
        status->setFont(styled(status->font(), 0.92, QFont::DemiBold));
        // Only the "Off" text is tinted with the accent; "Still on" keeps the normal text colour
        // and is marked by the dot.
        if (!stillOn) {
            QPalette tinted = status->palette();
            tinted.setColor(QPalette::WindowText, accent);
            status->setPalette(tinted);
        }
        row->addWidget(status);
    }

    clearList(m_changeList);
    for (const ScreenshotKeysChange& change : m_state.changes) {
        QHBoxLayout* row = addListRow(m_changeList, changeLabel(change), 8);
        row->addWidget(wrapping(panelLabel(SettingsTexts::title(change.action))), 1);
        row->addSpacing(8);
        // A key that stays is shown once, in a plain cap. The rows below show old and new with an
        // arrow between, and the new key is highlighted.
        if (change.before && change.after && *change.before == *change.after) {
            row->addWidget(ZelvixSettingsForm::makeNote(tr("stays")));
            row->addWidget(new KeyCap(*change.after, false));
            continue;
        }
        row->addWidget(change.before ? struckThrough(*change.before) : noneNote());
        row->addWidget(arrow());
        row->addWidget(change.after ? static_cast<QLabel*>(new KeyCap(*change.after, true)) : noneNote());
    }

    m_note->setText(statusNote(m_state.usedByMacOS.size()));
    // The button follows the same set as the note, so it turns on exactly when the note says that
    // all is set.
    m_use->setEnabled(m_state.usedByMacOS.isEmpty());
    // Rebuilt rows can need another height. Before the first show there is nothing to fit yet;
    // showEvent does it then.
    if (isVisible())
        fitToScreen(true);
}

// The titles are looked up by the key's position in allCases, so both must keep the same order.
// With no title, a key in use is put down to another program, and a free one is said to have no
// shortcut.
QString ScreenshotKeysPanel::keyName(const ScreenshotKeysState& state, ScreenshotKey key)
{
    const QString desktop = state.desktopTitles.value(ScreenshotKey::allCases().indexOf(key));
    if (!desktop.isEmpty())
        return desktop;
    return state.usedByMacOS.contains(key) ? tr("Used by another program") : tr("No desktop shortcut");
}

void ScreenshotKeysPanel::fitToScreen(bool placed)
{
    // Qt gives a new window at most two thirds of the screen's height, which squeezed the lists on a 768-pixel
    // screen: the panel takes the height its steps need, as far as the screen has room for it.
    QWidget* steps = m_scroll->widget();
    // The style can still change fonts until a widget is polished, which would make the
    // measurement below wrong.
    steps->ensurePolished();
    const int needed = (steps->hasHeightForWidth() ? steps->heightForWidth(width()) : steps->sizeHint().height())
        + m_footer->sizeHint().height();
    // A sheet opens over its window, on that window's screen; until it is mapped its own frame is unknown, and the
    // window's stands in for it.
    const QWidget* window = parentWidget() ? parentWidget()->window() : this;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    // The available area leaves out what the system reserves, such as the menu bar.
    const QRect available = screen->availableGeometry();
    // Equal frame and content rectangles mean the panel's own frame is not known, so the window's
    // frame is used. Only top and bottom are measured, as the width is fixed.
    const QWidget* framed = frameGeometry() != geometry() ? this : window;
    const QMargins frame(0, framed->geometry().top() - framed->frameGeometry().top(), 0,
        framed->frameGeometry().bottom() - framed->geometry().bottom());
    // With 740 available and a title bar of 30, the room is 710: steps and footer needing 800 get
    // 710 and a scroll bar, while 500 stay 500 without one.
    const int room = available.height() - frame.top() - frame.bottom();
    // A scroll bar shown while the panel was still short would stay, since the narrower steps then need more height.
    m_scroll->setVerticalScrollBarPolicy(needed <= room ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    resize(width(), std::min(needed, room));
    // Before the dialog is placed its position means nothing yet, so only the size is set.
    if (!placed)
        return;
    // Works on the rectangle with the frame, so the title bar counts too. The bottom is corrected
    // first and the top second: if both cannot fit, the title bar stays on the screen.
    QRect outer = geometry().marginsAdded(frame);
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    // setGeometry expects the rectangle without the frame, hence the frame's top is added back.
    // Nothing is moved when the position already fits.
    if (outer.top() + frame.top() != geometry().top())
        setGeometry(QRect(QPoint(geometry().x(), outer.top() + frame.top()), size()));
}

void ScreenshotKeysPanel::showEvent(QShowEvent* event)
{
    // Sized before the dialog centres itself over its window, so it is placed at the size it shows; then kept
    // inside the screen where centring over a window low on it would push it past the bottom.
    if (!event->spontaneous())
        fitToScreen(false);
    // The base class places the dialog over its parent here, between the two calls to fitToScreen.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        fitToScreen(true);
    if (m_openingLogged)
        return;
    // Logged once per panel, even if it is hidden and shown again.
    m_openingLogged = true;
    Log::hotkeys().info(
        QStringLiteral("Screenshot keys: panel opened from %1, macOS uses %2").arg(m_place, m_state.keyList()));
}

// Escape and closing the window come through here as well as the Cancel button, so each of them is
// logged.
void ScreenshotKeysPanel::reject()
{
    Log::hotkeys().info(QStringLiteral("Screenshot keys: panel cancelled"));
    QDialog::reject();
}

void ScreenshotKeysPanel::useKeys()
{
    // Return reaches here only through the default button, which stays off while another program holds a key.
    if (!m_state.usedByMacOS.isEmpty())
        return;
    // The keys are applied before accept, because accepting closes the panel and leads to its
    // deletion.
    m_services.hotkeys.applyScreenshotKeys();
    accept();
}

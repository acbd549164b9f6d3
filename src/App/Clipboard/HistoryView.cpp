/*
 * Builds the history panel's widgets once and from then on only updates them. Typing, filter
 * clicks and the buttons are passed to HistoryPanelController; signals from the controller, the
 * history and its settings lead back to refresh(), which reads the whole state anew. refresh()
 * lets content() choose between the list and the one HistoryMessage, then sets the count, the
 * buttons and the two notices. The choice stays in m_content, because messageAction() needs it to
 * know what the message's shared button means at that moment.
 */
#include "App/Clipboard/HistoryView.h"

#include "App/Clipboard/HistoryConfirmation.h"
#include "App/Clipboard/HistoryList.h"
#include "App/Clipboard/HistoryPanel.h"
#include "App/Clipboard/HistoryPanelController.h"
#include "App/Clipboard/HistoryPreviewView.h"
#include "App/Clipboard/HistorySymbols.h"
#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A copy of `base` with its point size multiplied: 10 pt at 0.85 gives 8.5 pt. A font set in
// pixels reports a point size of -1, so its size is left as it is. Weight is set either way:
// without `bold`, a bold base becomes regular.
QFont scaled(const QFont& base, double factor, bool bold = false)
{
    QFont font = base;
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// Takes the colours from the widget's palette at the time of the call, so a palette meant for the
// widget must be set first. The second colour is for the disabled state, which the footer's
// buttons enter when nothing is selected.
QIcon symbolIcon(const QString& name, const QWidget* widget, QPalette::ColorRole role = QPalette::ButtonText)
{
    return SymbolImages::icon(name, widget->palette().color(QPalette::Active, role),
        widget->palette().color(QPalette::Disabled, role));
}

// Uses HistoryView::tr because a free function has no translation context of its own; the titles
// are looked up under HistoryView.
QString filterTitle(ClipboardFilter filter)
{
    switch (filter) {
    case ClipboardFilter::all:
        return HistoryView::tr("All");
    case ClipboardFilter::text:
        return HistoryView::tr("Text");
    case ClipboardFilter::images:
        return HistoryView::tr("Images");
    case ClipboardFilter::files:
        return HistoryView::tr("Files");
    }
    return QString();
}

} // namespace

// The stretches above and below keep the group vertically centred, also when the detail or the
// button is hidden. The button is added with its own alignment so that it keeps its natural width
// instead of filling the row.
HistoryMessage::HistoryMessage(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(this))
    , m_detail(new QLabel(this))
    , m_action(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addStretch();
    for (QLabel* label : { m_symbol, m_title, m_detail }) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    m_title->setObjectName(QStringLiteral("historyMessageTitle"));
    m_title->setFont(scaled(font(), 1.0, true));
    m_detail->setWordWrap(true);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    m_symbol->setAccessibleName(QString());
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    layout->addStretch();
}

// Reuses the same widgets for each message. An empty `detail` or `action` hides its widget, so a
// message without an action offers nothing to click.
void HistoryMessage::set(const QString& title, const QString& systemImage, const QString& detail, const QString& action)
{
    m_title->setText(title);
    // refresh() calls this on each change of state, so the symbol is drawn again only when its
    // name differs: going from "off" to "opening" keeps the same pixmap.
    if (systemImage != m_symbolName) {
        m_symbolName = systemImage;
        QPixmap symbol = SymbolImages::pixmap(
            systemImage, palette().color(QPalette::PlaceholderText), 26, devicePixelRatioF());
        m_symbol->setPixmap(symbol);
    }
    m_detail->setText(detail);
    m_detail->setVisible(!detail.isEmpty());
    m_action->setText(action);
    m_action->setVisible(!action.isEmpty());
}

HistoryDragArea::HistoryDragArea(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
    setToolTip(tr("Drag this header to choose where the history opens."));
}

// The window manager does the moving, so no move events are handled here. windowHandle() is null
// until the native window exists, and startSystemMove() returns false where the platform can't do
// it; in both cases, and for other buttons, the press gets QWidget's default handling.
void HistoryDragArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle()
        && window()->windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

HistoryView::HistoryView(HistoryPanelController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("historyView"));
    setMinimumSize(HistoryPanel::minimumWidth, HistoryPanel::minimumHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header: title row (the drag handle), search field, filter.
    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 14, 14, 14);
    headerLayout->setSpacing(12);
    // The icon and title are plain labels that ignore mouse presses, so a press on them reaches
    // this row and starts the move too.
    auto* titleRow = new HistoryDragArea(header);
    titleRow->setFixedHeight(22);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    m_titleIcon = new QLabel(titleRow);
    m_titleIcon->setPixmap(
        SymbolImages::appBadge(ZelvixTheme::accent().resolved(palette()), 18, devicePixelRatioF()));
    auto* title = new QLabel(tr("Clipboard History"), titleRow);
    title->setFont(scaled(font(), 1.0, true));
    titleLayout->addWidget(m_titleIcon);
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    headerLayout->addWidget(titleRow);

    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("historySearch"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setAccessibleName(tr("Search the clipboard history"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedHeight(28);
    QFont searchFont = m_search->font();
    // The field's height is fixed at 28 pixels, so the text is sized in pixels as well and doesn't
    // grow out of it with the desktop's font size.
    searchFont.setPixelSize(15);
    m_search->setFont(searchFont);
    headerLayout->addWidget(m_search);
    // messageAction() gives the field the focus through this pointer.
    controller.searchField = m_search;
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_controller.setQuery(text); });

    auto* filterRow = new QWidget(header);
    filterRow->setAccessibleName(tr("Show"));
    filterRow->setToolTip(tr("Tab changes the filter; Shift-Tab goes back."));
    auto* filterLayout = new QHBoxLayout(filterRow);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->setSpacing(0);
    m_filters = new QButtonGroup(this);
    m_filters->setExclusive(true);
    const QList<ClipboardFilter> filters = ClipboardFilter::allCases();
    // A button's id is its filter's index in ClipboardFilter::allCases(). The click handler below,
    // refresh() and filterButton() all rely on that, so ids and list order must stay in step.
    for (qsizetype i = 0; i < filters.size(); ++i) {
        auto* button = new QToolButton(filterRow);
        button->setText(filterTitle(filters.at(i)));
        button->setCheckable(true);
        // A click on a filter leaves the keyboard focus where it was, so typing in the search
        // field can go on.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_filters->addButton(button, int(i));
        filterLayout->addWidget(button);
    }
    connect(m_filters, &QButtonGroup::idClicked, this,
        [this](int id) { m_controller.setFilter(ClipboardFilter::allCases().at(id)); });
    headerLayout->addWidget(filterRow);
    outer->addWidget(header);
    outer->addWidget(divider(this));

    // While the history can't be written: one line above the list, however many copies wait.
    m_writeNotice = new QLabel(this);
    m_writeNotice->setObjectName(QStringLiteral("historyWriteNotice"));
    m_writeNotice->setWordWrap(true);
    m_writeNotice->setContentsMargins(14, 8, 14, 8);
    m_writeNotice->setFont(scaled(font(), 0.85));
    outer->addWidget(m_writeNotice);

    // The list or a message.
    m_stack = new QStackedWidget(this);
    m_list = new HistoryList(controller, m_stack);
    m_message = new HistoryMessage(m_stack);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_message);
    // The only row with a stretch factor: extra height goes to the list or message, while header,
    // notices and footer keep theirs.
    outer->addWidget(m_stack, 1);
    connect(m_message->actionButton(), &QPushButton::clicked, this, &HistoryView::messageAction);
    outer->addWidget(divider(this));

    // Footer.
    m_footer = new QWidget(this);
    auto* footerLayout = new QHBoxLayout(m_footer);
    footerLayout->setContentsMargins(12, 10, 12, 10);
    footerLayout->setSpacing(8);
    auto* resultsLabel = new QLabel(tr("Results"), m_footer);
    m_count = new QLabel(m_footer);
    m_count->setObjectName(QStringLiteral("historyResultCount"));
    for (QLabel* label : { resultsLabel, m_count }) {
        label->setFont(scaled(font(), 0.85));
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    // Digits of one width, so the count does not jitter while the search narrows it.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Read after the loop above has scaled the label, so the fixed-width digits get the reduced
    // size of the "Results" label beside them.
    digits.setPointSizeF(m_count->font().pointSizeF());
    m_count->setFont(digits);
    footerLayout->addWidget(resultsLabel);
    footerLayout->addWidget(m_count);
    footerLayout->addStretch();
    m_previewButton = new QPushButton(symbolIcon(QStringLiteral("eye"), this), tr("Preview"), m_footer);
    m_previewButton->setToolTip(tr("Preview the selected item (⌘Y)."));
    m_previewButton->setFocusPolicy(Qt::NoFocus);
    // Asks the controller at each click whether the preview is shown instead of keeping a flag
    // here, so the toggle stays right when the preview is opened or closed by other means.
    connect(m_previewButton, &QPushButton::clicked, this, [this]() {
        if (m_controller.isPreviewShown())
            m_controller.hidePreview();
        else
            m_controller.showPreview();
    });
    m_mainButton = new QPushButton(m_footer);
    m_mainButton->setObjectName(QStringLiteral("historyMainButton"));
    m_mainButton->setToolTip(tr("Return pastes; Option-Return copies; Option-Shift-Return pastes without formatting."));
    m_mainButton->setFocusPolicy(Qt::NoFocus);
    {
        // The palette is set before the icon is made, because symbolIcon() reads the button's own
        // ButtonText colour; in the other order the icon would get the default colour on the
        // accent background.
        QPalette accent = m_mainButton->palette();
        accent.setColor(QPalette::Button, ZelvixTheme::accent().resolved(palette()));
        accent.setColor(QPalette::ButtonText, ZelvixTheme::onAccent().resolved(palette()));
        m_mainButton->setPalette(accent);
        m_mainButton->setIcon(symbolIcon(QStringLiteral("return"), m_mainButton));
    }
    // The selection is read when the click comes, not when the button is made. The choice passed
    // is paste even while refresh() has labelled the button "Copy".
    connect(m_mainButton, &QPushButton::clicked, this,
        [this]() { m_controller.choose(m_controller.selectedResult(), HistoryChoice::paste); });
    footerLayout->addWidget(m_previewButton);
    footerLayout->addWidget(m_mainButton);
    outer->addWidget(m_footer);

    // The notice about pasting.
    m_noticeDivider = divider(this);
    outer->addWidget(m_noticeDivider);
    m_notice = new QWidget(this);
    m_notice->setObjectName(QStringLiteral("historyNotice"));
    auto* noticeLayout = new QHBoxLayout(m_notice);
    noticeLayout->setContentsMargins(14, 10, 14, 10);
    noticeLayout->setSpacing(8);
    auto* noticeText = new QLabel(
        tr("Return only copies: paste with ⌘V. To paste on its own, Vantorelle needs Accessibility."), m_notice);
    noticeText->setWordWrap(true);
    noticeText->setFont(scaled(font(), 0.85));
    noticeText->setForegroundRole(QPalette::PlaceholderText);
    // No button: nothing in the desktop's settings turns XTEST on, and the text says what is missing.
    noticeLayout->addWidget(noticeText, 1, Qt::AlignTop);
    outer->addWidget(m_notice);

    ClipboardHistory& history = controller.history();
    // One loop can connect these because the pointers have the same type, as a braced list needs;
    // a signal with other parameters has to be connected on its own. The history's signals belong
    // to other classes and follow separately.
    for (auto signal : { &HistoryPanelController::resultsChanged, &HistoryPanelController::selectionChanged,
             &HistoryPanelController::canPasteChanged, &HistoryPanelController::filterChanged,
             &HistoryPanelController::queryChanged })
        connect(&controller, signal, this, &HistoryView::refresh);
    connect(&history, &ClipboardHistory::statusChanged, this, &HistoryView::refresh);
    connect(&history, &ClipboardHistory::entriesChanged, this, &HistoryView::refresh);
    connect(&history, &ClipboardHistory::writeFailureChanged, this, &HistoryView::refresh);
    connect(&history.settings(), &ClipboardSettingsStore::changed, this, &HistoryView::refresh);
    // Must stay last: refresh() uses nearly all the widgets made above, and most of their pointers
    // have no initial value.
    refresh();
}

// The factories capture nothing and use the controller they are called with. The view is made
// without a parent, so the caller has to take ownership of it.
void HistoryView::install(HistoryPanelController& controller)
{
    controller.makeContent = [](HistoryPanelController& c) -> QWidget* { return new HistoryView(c); };
    controller.makePreviewContent = [](HistoryPanelController& c) -> QWidget* { return new HistoryPreviewView(c); };
}

// `index` is the filter's position in ClipboardFilter::allCases(); an index without a button gives
// null.
QAbstractButton* HistoryView::filterButton(int index) const { return m_filters->button(index); }

// The order of the tests is the priority. With history off, a status of opening still gives `off`.
// Enabled and ready with no results, it gives `noResults` if there are entries, since then the
// query or filter hides them, and `nothingCopied` if there are none.
HistoryView::Content HistoryView::content(
    bool isEnabled, ClipboardHistory::Status::Case status, bool hasResults, bool hasEntries)
{
    using Case = ClipboardHistory::Status::Case;
    if (!isEnabled)
        return Content::off;
    if (status == Case::opening)
        return Content::opening;
    if (status == Case::unavailable)
        return Content::unavailable;
    if (hasResults)
        return Content::list;
    return hasEntries ? Content::noResults : Content::nothingCopied;
}

// Safe to repeat: it computes everything from the current state and depends on no earlier call, so
// any signal may trigger it.
void HistoryView::refresh()
{
    ClipboardHistory& history = m_controller.history();
    const auto status = history.status().kind();
    m_content = content(history.settings().settings().isEnabled, status, !m_controller.results().isEmpty(),
        !history.entries().isEmpty());
    switch (m_content) {
    case Content::off:
        m_message->set(tr("Clipboard history is off"), QStringLiteral("doc.on.clipboard"),
            tr("Turn it on to find and reuse what you copy."), HistoryConfirmation::turnOnTitle());
        break;
    case Content::opening:
        m_message->set(tr("Opening…"), QStringLiteral("doc.on.clipboard"), QString(), QString());
        break;
    case Content::unavailable:
        m_message->set(tr("Couldn't open the clipboard history"), QStringLiteral("exclamationmark.triangle"),
            tr("Check the clipboard history status in Settings."), QString());
        break;
    case Content::noResults:
        m_message->set(tr("No results"), QStringLiteral("magnifyingglass"), tr("Try another search or show all types."),
            tr("Reset Search"));
        break;
    case Content::nothingCopied:
        m_message->set(tr("Nothing copied yet"), QStringLiteral("doc.on.clipboard"),
            tr("Copy text, images or files. They will appear here."), QString());
        break;
    // The message keeps its old text here; it is out of sight while the list is the stack's
    // current page.
    case Content::list:
        break;
    }
    // The cast gives both branches one type; pointers to two sibling widget classes have no common
    // type for the conditional operator.
    m_stack->setCurrentWidget(m_content == Content::list ? static_cast<QWidget*>(m_list) : m_message);

    // setText() moves the cursor to the end and emits textChanged, which calls setQuery() again.
    // The comparison avoids both while the user types, when field and query already agree, and
    // lets a query changed elsewhere, as by "Reset Search", reach the field.
    if (m_search->text() != m_controller.query())
        m_search->setText(m_controller.query());
    const int filterIndex = int(ClipboardFilter::allCases().indexOf(m_controller.filter()));
    // setChecked() doesn't emit idClicked, so this doesn't call setFilter() back. The group is
    // exclusive, so checking one button unchecks the previous one. A filter missing from the list
    // has index -1 and finds no button.
    if (QAbstractButton* button = m_filters->button(filterIndex); button && !button->isChecked())
        button->setChecked(true);

    m_count->setText(QString::number(m_controller.results().size()));
    // Disabling the footer disables its children, so neither Preview nor the main button can be
    // clicked without a selection.
    m_footer->setEnabled(m_controller.selectedResult().has_value());
    m_mainButton->setText(m_controller.canPaste() ? tr("Paste") : tr("Copy"));
    // Shown only once the history is ready: while it is opening or unavailable the button may read
    // "Copy", but the notice stays hidden.
    const bool showsNotice = !m_controller.canPaste() && status == ClipboardHistory::Status::Case::ready;
    m_noticeDivider->setVisible(showsNotice);
    m_notice->setVisible(showsNotice);

    const auto& failure = history.writeFailure();
    // Without a failure the old text is left in place, as the label is hidden below.
    if (failure) {
        m_writeNotice->setText(tr("Copies can't be saved to disk (%1). Vantorelle keeps trying; those still not "
                                  "saved when it quits are lost.")
                                   .arg(failure->reason));
    }
    m_writeNotice->setVisible(failure.has_value());
}

// Only `off` and `noResults` give the message a button title in refresh(), so the other contents
// need no branch.
void HistoryView::messageAction()
{
    if (m_content == Content::off) {
        // The panel is closed before the confirmation is asked for.
        m_controller.close(QString::fromLatin1(HistoryPanelController::closeReasonAsked));
        HistoryConfirmation::confirmTurnOnClipboardHistory(m_controller.history());
        return;
    }
    if (m_content == Content::noResults) {
        // Both are reset because either one alone can have left the list empty.
        m_controller.setQuery(QString());
        m_controller.setFilter(ClipboardFilter::all);
        // The click may have moved the focus to the message's button, which disappears when the
        // results return, so the focus goes back to the search field. This needs both a registered
        // field and an existing panel.
        if (m_controller.searchField && m_controller.panel())
            m_controller.searchField->setFocus(Qt::OtherFocusReason);
    }
}

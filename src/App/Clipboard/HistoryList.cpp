/*
 * Shows the controller's search results as rows and turns mouse movement and clicks into calls on
 * the controller. The model keeps no copy of the rows: model and delegate both read the
 * controller's current results by row number, so each checks the row against their size first.
 * Controller and history signals reset the model or repaint its rows. The selection also belongs
 * to the controller, as an entry id, and Qt's own selection is switched off.
 */
#include "App/Clipboard/HistoryList.h"

#include "App/Clipboard/HistoryPanelController.h"
#include "App/Clipboard/HistoryRowText.h"
#include "App/Clipboard/HistorySymbols.h"
#include "App/Common/DiagnosticsModel.h"
#include "CoreKit/SymbolImages.h"
#include "CoreKit/ZelvixTheme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 7;
constexpr int iconWidth = 40;
constexpr int iconHeight = 28;
constexpr int spacing = 10;

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // A font sized in pixels reports a point size of -1, so a fixed size stands in for it.
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : 9);
    return font;
}

// Tries the most specific picture first: the thumbnail for an image, the file icon for files, then
// the symbol of the entry's kind. An image whose thumbnail is not there yet therefore shows the
// symbol.
void drawIcon(QPainter* painter, const QRect& frame, const ClipboardEntry& entry, const QImage* thumbnail,
    const QColor& symbolColor, qreal ratio)
{
    if (entry.kind == ClipboardKind::image && thumbnail && !thumbnail->isNull()) {
        // Fits the whole thumbnail into the frame without distortion: 400 × 100 in a frame of 40 ×
        // 28 becomes 40 × 10, centred.
        const QSize fitted = thumbnail->size().scaled(frame.size(), Qt::KeepAspectRatio);
        const QRect target(frame.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(target), 3, 3);
        // The saved state ends the clip before the border is drawn; otherwise the outer half of
        // its line would be cut off, and the rest of the row with it.
        painter->save();
        painter->setClipPath(clip);
        painter->drawImage(target, *thumbnail);
        painter->restore();
        painter->setPen(QPen(QApplication::palette().color(QPalette::Mid), 0.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(clip);
        return;
    }
    if (entry.kind == ClipboardKind::files) {
        if (const std::optional<QIcon> icon = HistoryFileIcon::fileIcon(entry)) {
            const QRect target(frame.center() - QPoint(11, 11), QSize(22, 22));
            icon->paint(painter, target);
            return;
        }
    }
    const QPixmap symbol = SymbolImages::pixmap(HistorySymbols::name(entry.kind), symbolColor, 16, ratio);
    if (!symbol.isNull())
        painter->drawPixmap(frame.center() - QPoint(8, 8), symbol);
}

} // namespace

HistoryListModel::HistoryListModel(HistoryPanelController& controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_controller(controller)
{
    // A new result list may differ in every row, so the view is told to drop all it knows instead
    // of being given single changes.
    connect(&controller, &HistoryPanelController::resultsChanged, this, [this]() {
        beginResetModel();
        endResetModel();
    });
    // A selection change affects both the old and the new row, so the whole list is repainted. The
    // guard avoids building an invalid index range when the list is empty.
    auto repaintAll = [this]() {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    };
    connect(&controller, &HistoryPanelController::selectionChanged, this, repaintAll);
    connect(&controller, &HistoryPanelController::canPasteChanged, this, repaintAll);
    connect(&controller.history(), &ClipboardHistory::thumbnailsChanged, this, repaintAll);
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_controller.results().size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ClipboardSearchResult& result = m_controller.results().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return HistoryRowText::menuTitle(result.entry, 300);
    case Qt::AccessibleDescriptionRole:
        return m_controller.canPaste() ? tr("Return pastes it into the app you were using")
                                       : tr("Return copies it. Paste with Command-V.");
    case Qt::UserRole:
        return result.entry.id;
    default:
        return {};
    }
}

// Searches by id because an entry's row changes with the results; -1 means the entry is not among
// them.
int HistoryListModel::rowOf(const QUuid& entryID) const
{
    const QList<ClipboardSearchResult>& results = m_controller.results();
    for (qsizetype i = 0; i < results.size(); ++i)
        if (results.at(i).entry.id == entryID)
            return int(i);
    return -1;
}

HistoryRowDelegate::HistoryRowDelegate(HistoryPanelController& controller, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_controller(controller)
{
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), rowHeight);
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.row() >= m_controller.results().size())
        return;
    const ClipboardSearchResult& result = m_controller.results().at(index.row());
    const ClipboardEntry& entry = result.entry;
    ClipboardHistory& history = m_controller.history();
    // Painting is what tells the history that an entry came into view. Rows are painted again and
    // again, so the set limits this to one report per entry until HistoryList calls resetShown()
    // on the next opening.
    if (!m_shown.contains(entry.id)) {
        m_shown.insert(entry.id);
        history.markShown({ entry });
    }
    const bool selected = m_controller.selection() == entry.id;
    const QPalette& palette = option.palette;
    const QColor accent = ZelvixTheme::accent().resolved(palette);
    const QColor onAccent = ZelvixTheme::onAccent().resolved(palette);
    QColor primary = selected ? onAccent : palette.color(QPalette::Text);
    QColor secondary = selected ? onAccent : palette.color(QPalette::PlaceholderText);
    if (selected)
        secondary.setAlphaF(0.85);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the selection background fades along with the icon and text
    // when the files are gone.
    if (entry.kind == ClipboardKind::files && !history.filesExist(entry))
        painter->setOpacity(0.45);
    const QRect row = option.rect;
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(QRectF(row), 6, 6);
    }
    const QRect content = row.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QRect iconFrame(content.left(), row.center().y() - iconHeight / 2, iconWidth, iconHeight);
    const auto thumbnail = history.thumbnails().constFind(entry.id);
    drawIcon(painter, iconFrame, entry, thumbnail != history.thumbnails().cend() ? &*thumbnail : nullptr,
        selected ? onAccent : palette.color(QPalette::PlaceholderText), painter->device()->devicePixelRatioF());

    const QFont caption = captionFont(option.font);
    // The right limit for the text. The number is measured and drawn first, then the limit moves
    // left past it, so a long title is shortened before it can run into the number.
    int right = content.right();
    const QString number = HistoryRowText::numberText(index.row());
    if (!number.isEmpty()) {
        const QFont& numberFont = caption;
        const int width = QFontMetrics(numberFont).horizontalAdvance(number);
        painter->setFont(numberFont);
        painter->setPen(secondary);
        painter->drawText(QRect(right - width, content.top(), width, content.height()), Qt::AlignVCenter, number);
        right -= width + 4;
    }
    // QRect::right() is the last pixel inside, hence the extra 1: with a row starting at 0 the
    // icon covers 8 to 47 and the text starts at 58.
    const int textLeft = iconFrame.right() + 1 + spacing;
    const QRect textArea(textLeft, content.top(), std::max(0, right - textLeft), content.height());
    const QFontMetrics titleMetrics(option.font);
    const QFontMetrics captionMetrics(caption);
    // Title, a gap of 2 and the caption line are centred as one block.
    const int blockHeight = titleMetrics.height() + 2 + captionMetrics.height();
    const int top = textArea.top() + (textArea.height() - blockHeight) / 2;

    painter->setFont(option.font);
    painter->setPen(primary);
    const QString title = HistoryRowText::menuTitle(entry, 300);
    painter->drawText(QRect(textArea.left(), top, textArea.width(), titleMetrics.height()), Qt::AlignLeft,
        titleMetrics.elidedText(title, Qt::ElideRight, textArea.width()));

    painter->setFont(caption);
    painter->setPen(secondary);
    QRect detailRect(textArea.left(), top + titleMetrics.height() + 2, textArea.width(), captionMetrics.height());
    std::optional<QString> line;
    // When the match lies in an image's recognized text, the title does not show why the row was
    // found, so the matching line takes the place of the usual detail. If no line is found, the
    // detail is shown after all.
    if (result.match == ClipboardSearch::Match::recognizedText)
        line = ClipboardSearch(m_controller.query()).recognizedLine(entry);
    if (line) {
        const QPixmap symbol = SymbolImages::pixmap(QStringLiteral("text.viewfinder"), secondary,
            captionMetrics.height(), painter->device()->devicePixelRatioF());
        painter->drawPixmap(detailRect.topLeft(), symbol);
        detailRect.setLeft(detailRect.left() + captionMetrics.height() + 4);
        painter->drawText(detailRect, Qt::AlignLeft,
            captionMetrics.elidedText(*line, Qt::ElideRight, detailRect.width()));
    } else {
        // Shortened in the middle, so both the beginning and the end of the detail stay readable.
        const QString detail = HistoryRowText::rowDetail(entry, QDateTime::currentDateTimeUtc());
        painter->drawText(detailRect, Qt::AlignLeft,
            captionMetrics.elidedText(detail, Qt::ElideMiddle, detailRect.width()));
    }
    painter->restore();
}

HistoryList::HistoryList(HistoryPanelController& controller, QWidget* parent)
    : QListView(parent)
    , m_controller(controller)
    , m_model(new HistoryListModel(controller, this))
    , m_delegate(new HistoryRowDelegate(controller, this))
{
    setObjectName(QStringLiteral("historyList"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Lets the view measure one row for all, which holds because sizeHint() gives every row the
    // same height.
    setUniformItemSizes(true);
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // do nothing.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(6, 6, 6, 6);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);

    // Scrolling follows keyboard moves and not every selection change, so the list does not shift
    // for a selection made in another way. A selected entry missing from the results leaves the
    // position alone.
    connect(&controller, &HistoryPanelController::keyboardMovesChanged, this, [this]() {
        if (const auto& selection = m_controller.selection()) {
            const int row = m_model->rowOf(*selection);
            if (row >= 0)
                scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
        }
    });
    connect(&controller, &HistoryPanelController::queryChanged, this, [this]() { scrollToTop(); });
    connect(&controller, &HistoryPanelController::isOpenChanged, this, [this](bool open) {
        if (open)
            m_delegate->resetShown();
    });
}

void HistoryList::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        m_controller.hover(index.data(Qt::UserRole).toUuid());
    QListView::mouseMoveEvent(event);
}

// The base class is not called, so Qt's own press handling stays out of the way; the row is only
// remembered for the release.
void HistoryList::mousePressEvent(QMouseEvent* event)
{
    m_pressed = indexAt(event->position().toPoint());
    event->accept();
}

void HistoryList::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click counts only with the left button and when press and release fall on the same row, so
    // dragging off a row cancels it.
    if (event->button() != Qt::LeftButton || !index.isValid() || index != m_pressed) {
        event->accept();
        return;
    }
    m_pressed = QPersistentModelIndex();
    const int row = index.row();
    if (row >= m_controller.results().size())
        return;
    const HistoryChoice choice = HistoryRowText::clickChoice(event->modifiers());
    // Logs the kind of choice only, not the content of the entry.
    m_controller.diagnostics().log(QStringLiteral("History panel: row clicked: ") + QLatin1String(caseName(choice)));
    m_controller.choose(m_controller.results().at(row), choice);
}

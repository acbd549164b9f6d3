/*
 * Keeps a stack of floating preview cards, newest first, and one separate notice panel. show()
 * puts a card at the front of m_items, layoutCards() gives each card its place and drops those
 * that do not fit, and scheduleClose() runs its timer. Button presses arrive through perform(),
 * which calls the supplied actions. Cards leave through close(), which removes them from the list
 * before anything else reacts. Callbacks and timers hold weak references, so they do nothing once
 * the stack or the card is gone.
 */
#include "PostCaptureKit/PreviewStack.h"

#include "PostCaptureKit/PreviewCardModel.h"
#include "PostCaptureKit/PreviewNotice.h"
#include "PostCaptureKit/PreviewWindow.h"

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr Async::Duration slideDuration = 200ms;
constexpr Async::Duration fadeDuration = 150ms;
// How long a text set by flash() stays on a card.
constexpr Async::Duration flashDuration = 1200ms;

} // namespace

// screens, panels and clock are kept by reference and must outlive the stack.
PreviewStack::PreviewStack(PreviewStrings strings, PreviewActions actions, PreviewLayout layout,
    PreviewScreens& screens, PreviewPanelFactory& panels, Async::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_strings(std::move(strings))
    , m_actions(std::move(actions))
    , m_layout(layout)
    , m_screens(screens)
    , m_panels(panels)
    , m_clock(clock)
{
}

PreviewStack::~PreviewStack() = default;

void PreviewStack::observeScreens()
{
    // show() calls this for each card; without the guard every display change would lay the stack
    // out once per card ever shown.
    if (m_observing)
        return;
    m_observing = true;
    connect(&m_screens, &PreviewScreens::screensChanged, this, [this] { layoutCards(nullptr); });
}

void PreviewStack::show(PreviewContent content, std::optional<Async::Duration> closeAfter)
{
    observeScreens();
    // Has to come before content is moved into the item, because it reads the image size.
    const PreviewLayout::Card card = m_layout.card(content.image.width(), content.image.height(), content.scale);
    auto item = PreviewItem::make(std::move(content), card, closeAfter, m_strings, m_panels);

    QPointer<PreviewStack> self(this);
    // The item owns these callbacks, so capturing it strongly would form a cycle and it would
    // never be freed.
    std::weak_ptr<PreviewItem> weak = item;
    item->onAction = [self, weak](PreviewItem::Action action) {
        auto card = weak.lock();
        if (self && card)
            self->perform(card, action);
    };
    // The model already holds the hover state; the stack only restarts or stops the timer.
    item->onHover = [self, weak](bool) {
        auto card = weak.lock();
        if (self && card)
            self->scheduleClose(card);
    };
    item->onDragEnded = [self, weak](bool dropped) {
        auto card = weak.lock();
        if (!self || !card)
            return;
        // A successful drop closes the card. Otherwise the delay starts afresh, which needs
        // isDragging to be cleared by now, as scheduleClose() starts nothing during a drag.
        if (dropped)
            self->close(card, true);
        else
            self->scheduleClose(card);
    };

    // The front is the newest card: its display decides where the whole stack goes, and the cards
    // that run out of room are taken from the back.
    m_items.insert(m_items.begin(), item);
    layoutCards(item);
    scheduleClose(item);
}

// Falls back to the main display when displayID is empty or no longer connected; empty only when
// there are no displays.
std::optional<PreviewScreen> PreviewStack::screen(std::optional<quint32> displayID) const
{
    const QList<PreviewScreen> all = m_screens.screens();
    if (all.isEmpty())
        return std::nullopt;
    if (displayID) {
        for (const PreviewScreen& s : all) {
            if (s.displayID == displayID)
                return s;
        }
    }
    return all.first();
}

// newCard is the card to bring in with an entrance; null means that the existing cards just move
// to their places.
void PreviewStack::layoutCards(const std::shared_ptr<PreviewItem>& newCard)
{
    if (m_items.empty())
        return;
    const std::optional<PreviewScreen> target = screen(m_items.front()->content.displayID);
    if (!target)
        return;
    std::vector<QSizeF> sizes;
    sizes.reserve(m_items.size());
    for (const auto& item : m_items)
        sizes.push_back(item->card.size);
    const std::vector<QRectF> frames = m_layout.stackFrames(sizes, target->visibleFrame);

    // The oldest cards that got no frame leave the stack.
    if (m_items.size() > frames.size()) {
        // Copied because close() erases from m_items. With five cards and three frames, this holds
        // the cards at indexes 3 and 4. They close without a relayout, which would start this
        // method again from inside itself.
        const std::vector<std::shared_ptr<PreviewItem>> overflow(m_items.begin() + qsizetype(frames.size()),
            m_items.end());
        for (const auto& item : overflow)
            close(item, false);
    }

    const bool reduceMotion = m_screens.reduceMotion();
    for (size_t i = 0; i < m_items.size() && i < frames.size(); ++i) {
        PreviewItem& item = *m_items[i];
        const QRectF& f = frames[i];
        if (!item.panel)
            continue;
        if (m_items[i] == newCard) {
            if (reduceMotion) {
                item.panel->setFrame(f);
                item.panel->setAlpha(1);
                item.panel->orderFront();
            } else {
                // animate() starts from the panel's present frame and opacity, so both are set
                // first. A card 200 wide that belongs at x 1000 starts at x 1100, transparent, and
                // slides left.
                item.panel->setFrame(f.translated(f.width() / 2, 0));
                item.panel->setAlpha(0);
                item.panel->orderFront();
                item.panel->animate(f, 1, slideDuration, true);
            }
        } else if (item.panel->frame() != f) {
            // frame() gives the end of a running slide, so a card already on its way to f does not
            // get here and is not restarted.
            if (reduceMotion)
                item.panel->setFrame(f);
            else
                item.panel->animate(f, 1, slideDuration, false);
        }
    }
}

// Closing a card that has already left the list does nothing, so closed is reported once per card.
// item must not refer to an element of m_items itself, since the erase would change what it points
// to; callers pass copies.
void PreviewStack::close(const std::shared_ptr<PreviewItem>& item, bool relayout)
{
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return;
    m_items.erase(it);
    dismiss(*item, !m_screens.reduceMotion());
    if (m_actions.closed)
        m_actions.closed(item->content);
    if (relayout)
        layoutCards(nullptr);
}

void PreviewStack::dismiss(PreviewItem& item, bool animated)
{
    if (item.closeTask) {
        item.closeTask->cancel();
        item.closeTask.reset();
    }
    if (item.flashTask) {
        item.flashTask->cancel();
        item.flashTask.reset();
    }
    if (!item.panel)
        return;
    if (animated)
        item.panel->fadeOut(fadeDuration);
    else
        item.panel->orderOut();
    // The panel outlives the item to finish its fade, then deletes itself. item.panel is null from
    // here on.
    item.panel.release()->deleteWhenHidden();
}

void PreviewStack::perform(const std::shared_ptr<PreviewItem>& item, PreviewItem::Action action)
{
    switch (action) {
    case PreviewItem::Action::copy:
        // Not awaited: a QCoro task starts at once and runs on after its Task object is dropped.
        copyTask(this, item, m_actions.copy, m_strings.copied);
        break;
    case PreviewItem::Action::save:
        // A card that already has a file is not saved again.
        if (!item->content.fileURL)
            saveTask(this, item, m_actions.save, m_strings.saved);
        break;
    case PreviewItem::Action::showInFinder:
        if (item->content.fileURL && m_actions.showInFinder)
            m_actions.showInFinder(*item->content.fileURL);
        break;
    case PreviewItem::Action::open:
        if (item->content.fileURL && m_actions.open)
            m_actions.open(*item->content.fileURL);
        break;
    case PreviewItem::Action::edit: {
        // The card leaves the stack before the action runs. The caller's shared pointer keeps item
        // valid for the copy of its content.
        close(item, true);
        const PreviewContent content = item->content;
        if (m_actions.edit)
            m_actions.edit(content);
        break;
    }
    case PreviewItem::Action::pin: {
        close(item, true);
        const PreviewContent content = item->content;
        if (m_actions.pin)
            m_actions.pin(content);
        break;
    }
    case PreviewItem::Action::close:
        close(item, true);
        break;
    }
}

// The parameters are taken by value because the coroutine outlives the call. item stays alive
// through the wait even if its card is closed, while the stack may be gone by then and is checked
// again.
QCoro::Task<> PreviewStack::copyTask(QPointer<PreviewStack> stack, std::shared_ptr<PreviewItem> item,
    std::function<QCoro::Task<bool>(PreviewContent)> copy, QString copied)
{
    if (!copy)
        co_return;
    auto copying = copy(item->content);
    const bool done = co_await copying;
    if (done && stack)
        stack->flash(item, copied);
}

QCoro::Task<> PreviewStack::saveTask(QPointer<PreviewStack> stack, std::shared_ptr<PreviewItem> item,
    std::function<QCoro::Task<std::optional<QUrl>>(PreviewContent)> save, QString saved)
{
    if (!save)
        co_return;
    auto saving = save(item->content);
    const std::optional<QUrl> url = co_await saving;
    // No URL means that nothing was saved, so the card stays as it was.
    if (!url)
        co_return;
    // Set before setSaved(), so that whatever reacts to the model's change finds the file.
    item->content.fileURL = url;
    item->model->setSaved(true);
    if (stack)
        stack->flash(item, saved);
}

void PreviewStack::flash(const std::shared_ptr<PreviewItem>& item, const QString& text)
{
    // Otherwise the older timer would clear the newer text early. For flashes at 0 ms and 800 ms,
    // the second would vanish at 1200 ms instead of 2000 ms.
    if (item->flashTask)
        item->flashTask->cancel();
    item->model->setFlash(text);
    std::weak_ptr<PreviewItem> weak = item;
    item->flashTask = m_clock.schedule(flashDuration, [weak] {
        if (auto card = weak.lock())
            card->model->setFlash(std::nullopt);
    });
}

// Cancels the old timer even when no new one follows, which is how hovering and dragging hold a
// card open. With a 6 s delay, a pointer that enters at 5 s and leaves at 9 s makes the card close
// at 15 s.
void PreviewStack::scheduleClose(const std::shared_ptr<PreviewItem>& item)
{
    if (item->closeTask) {
        item->closeTask->cancel();
        item->closeTask.reset();
    }
    if (!item->closeAfter || item->model->isHovered() || item->isDragging)
        return;
    QPointer<PreviewStack> self(this);
    std::weak_ptr<PreviewItem> weak = item;
    item->closeTask = m_clock.schedule(*item->closeAfter, [self, weak] {
        auto card = weak.lock();
        if (self && card)
            self->close(card, true);
    });
}

void PreviewStack::closeAll()
{
    // A copy, because close() erases from m_items. No relayout, as the remaining cards are about
    // to go too.
    const std::vector<std::shared_ptr<PreviewItem>> all = m_items;
    for (const auto& item : all)
        close(item, false);
    hideNotice();
}

// During a slide this is the card's final frame, so a notice is placed against where the card will
// rest.
std::optional<PreviewStack::CardFrame> PreviewStack::newestCardFrame() const
{
    if (m_items.empty() || !m_items.front()->panel || !m_items.front()->panel->isVisible())
        return std::nullopt;
    return CardFrame { m_items.front()->panel->frame(), m_items.front()->content.displayID };
}

// ---- The notice

void PreviewStack::showNotice(const PreviewNotice& notice, std::optional<quint32> displayID,
    std::optional<Async::Duration> closeAfter, std::function<void()> action)
{
    // One item serves successive notices until it is hidden. Its callbacks are replaced on each
    // call, so the button runs the latest notice's action.
    if (!m_notice)
        m_notice = NoticeItem::make(m_strings.close, m_panels, m_clock);
    NoticeItem& item = *m_notice;
    QPointer<PreviewStack> self(this);
    item.onClose = [self] {
        if (self)
            self->hideNotice();
    };
    item.onAction = [self, action] {
        if (action)
            action();
        if (self)
            self->hideNotice();
    };
    const bool wasVisible = item.panel->isVisible();
    item.model->setNotice(notice);
    // A notice about work in progress gets no delay and stays until it is replaced or closed.
    item.closeAfter = notice.isWorking ? std::nullopt : closeAfter;
    item.panel->setAccessibilityLabel(notice.title);
    // Measured after setNotice(), since the size depends on the text. The fallback width is the
    // 280 card plus 6 on either side.
    const QSize size = item.host ? item.host->fittingSize() : QSize(292, 60);
    item.panel->setFrame(noticeFrame(QSizeF(size), displayID));
    item.panel->setAlpha(1);
    if (!wasVisible)
        item.panel->orderFront();
    item.scheduleClose();
    item.panel->announce(notice.title);
}

void PreviewStack::hideNotice()
{
    if (m_notice) {
        // The item may be what runs this (its close button or timer): keep it alive to the end of the call.
        const std::shared_ptr<NoticeItem> item = std::move(m_notice);
        // m_notice is empty before close() runs, so a nested call finds nothing to hide and a
        // later showNotice() makes a new item.
        m_notice.reset();
        item->close(!m_screens.reduceMotion());
    }
}

QRectF PreviewStack::noticeFrame(const QSizeF& size, std::optional<quint32> displayID) const
{
    const std::optional<CardFrame> newest = newestCardFrame();
    // The newest card's display wins over the requested one. With that card on display 2 and a
    // request for display 1, the notice goes to 2; if 2 is disconnected it goes to 1, and failing
    // that to the main display.
    const std::optional<quint32> target = newest && newest->displayID ? newest->displayID : displayID;
    const QList<PreviewScreen> all = m_screens.screens();
    if (all.isEmpty())
        return QRectF(QPointF(0, 0), size);
    auto find = [&](std::optional<quint32> id) -> const PreviewScreen* {
        for (const PreviewScreen& s : all) {
            if (s.displayID == id)
                return &s;
        }
        return nullptr;
    };
    const PreviewScreen* chosen = find(target);
    if (!chosen)
        chosen = find(displayID);
    if (!chosen)
        chosen = &all.first(); // the main display comes first
    // The card's frame counts only on its own display; on another one its coordinates would say
    // nothing about where the notice fits.
    if (newest && newest->displayID == chosen->displayID)
        return m_layout.noticeFrame(size, chosen->visibleFrame, newest->frame);
    return m_layout.noticeFrame(size, chosen->visibleFrame, std::nullopt);
}

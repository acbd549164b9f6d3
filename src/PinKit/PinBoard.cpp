#include "PinKit/PinBoard.h"

#include "CoreKit/Numbers.h"
#include "CoreKit/SwiftText.h"
#include "PinKit/PinGeometry.h"
#include "Platform/Async/Run.h"
#include "Platform/Async/ErrorText.h"
#include "CoreKit/Log.h"
#include "Platform/Files/FileNames.h"

#include <QFileInfo>
#include <QPointer>

#include <qcorotimer.h>

#include <algorithm>
#include <map>
#include <set>

using namespace std::chrono_literals;

namespace {

constexpr Async::Duration feedbackLabel = 1200ms;
constexpr Async::Duration notKeptLabel = 4s;

QRectF fallbackArea(const PinScreens& screens)
{
    if (screens.main && *screens.main < screens.screens.size())
        return screens.screens[*screens.main].visibleFrame;
    if (!screens.screens.empty())
        return screens.screens.front().visibleFrame;
    return {};
}

/// Keeps a closed pin's controller and windows until the event handling under way has returned: a pin is closed
/// from its own menu or close button, that is from inside its controller and one of its windows.
class ClosedPin final : public QObject {
public:
    ClosedPin(std::unique_ptr<PinController> pin, QObject* board)
        : QObject(board)
        , m_pin(std::move(pin))
    {
        deleteLater();
    }

private:
    std::unique_ptr<PinController> m_pin;
};

} // namespace

PinBoard::PinBoard(PinStrings strings, PinActions actions, PinStore store, bool keepsPins, PinDesktop desktop)
    : m_strings(std::move(strings))
    , m_actions(std::move(actions))
    , m_store(std::move(store))
    , m_keepsPins(keepsPins)
    , m_desktop(std::move(desktop))
    , m_images(std::make_shared<PinImageFiles>(m_store, m_keepsPins, m_desktop.stageImage))
{
    if (!m_desktop.clock)
        m_desktop.clock = &Async::ContinuousClock::shared();
}

PinBoard::~PinBoard()
{
    *m_stopping = true;
    if (m_saveTask)
        m_saveTask->cancel();
    // The pins' callbacks reach back into the board: drop them before the pins go.
    for (auto& pin : m_pins) {
        pin->onAction = nullptr;
        pin->onChange = nullptr;
        pin->onClickThroughChange = nullptr;
        pin->onMenuShown = nullptr;
        pin->log = nullptr;
    }
}

void PinBoard::emitLog(const QString& line)
{
    if (log)
        log(line);
}

PinController* PinBoard::find(const QUuid& id) const
{
    for (const auto& pin : m_pins) {
        if (pin->id == id)
            return pin.get();
    }
    return nullptr;
}

QUuid PinBoard::pin(const PinContent& content, std::optional<QRectF> sourceFrame, std::optional<QPointF> point)
{
    const int w = content.image.width();
    const int h = content.image.height();
    const PinScreens screens = m_desktop.screens ? m_desktop.screens() : PinScreens {};
    const QPointF at = sourceFrame ? sourceFrame->center() : point ? *point : fallbackArea(screens).center();

    const double s = content.scale > 1 ? content.scale : 1;
    const QSizeF size(w / s, h / s);
    QRectF visible(QPointF(0, 0), size);
    const PinScreens::Screen* chosen = nullptr;
    for (const auto& screen : screens.screens) {
        if (screen.frame.contains(at)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen && screens.main && *screens.main < screens.screens.size())
        chosen = &screens.screens[*screens.main];
    if (!chosen && !screens.screens.empty())
        chosen = &screens.screens.front();
    if (chosen)
        visible = chosen->visibleFrame;

    const PinGeometry::Placement placement = PinGeometry::initialFrame(size, sourceFrame, at, visible);
    const QUuid id = QUuid::createUuid();
    auto controller = std::make_unique<PinController>(id, content, size, placement.zoom, 1, false, m_strings,
        m_desktop.makePanels(content, placement.frame), *m_desktop.clock);
    PinController& pin = *controller;
    wire(pin);
    m_pins.push_back(std::move(controller));
    refreshCounts();
    pin.show(!(m_desktop.reduceMotion && m_desktop.reduceMotion()));
    if (m_keepsPins) {
        keepImage(pin);
        scheduleSave();
    }
    emitLog(QStringLiteral("Pin opened: %1×%2 px at %3x, %4, zoom %5%, %6, %7 open")
                .arg(w)
                .arg(h)
                .arg(SwiftText::real(content.scale),
                    sourceFrame ? QStringLiteral("over its source") : QStringLiteral("centered"))
                .arg(qint64(Numbers::roundHalfAway(placement.zoom * 100)))
                .arg(content.transparent ? QStringLiteral("no shadow added") : QStringLiteral("with a shadow"))
                .arg(m_pins.size()));
    return id;
}

void PinBoard::wire(PinController& pin)
{
    const QPointer<PinBoard> board(this);
    const QUuid id = pin.id;
    pin.onAction = [board, id](PinController::Action action) {
        if (board)
            board->handleAction(action, id);
    };
    pin.onChange = [board] {
        if (board)
            board->scheduleSave();
    };
    pin.onClickThroughChange = [board] {
        if (board)
            board->refreshCounts();
    };
    pin.onMenuShown = [board] {
        if (board)
            board->emitLog(QStringLiteral("Pin menu shown"));
    };
    pin.log = [board](const QString& line) {
        if (board)
            board->emitLog(line);
    };
}

QSet<quint32> PinBoard::windowNumbers() const
{
    QSet<quint32> numbers;
    if (!m_desktop.windowNumber)
        return numbers;
    for (const auto& pin : m_pins) {
        if (const quint32 number = m_desktop.windowNumber(pin->panel()); number > 0)
            numbers.insert(number);
    }
    return numbers;
}

void PinBoard::refreshCounts()
{
    const int count = int(m_pins.size());
    const int clickThrough
        = int(std::count_if(m_pins.begin(), m_pins.end(), [](const auto& pin) { return pin->isClickThrough(); }));
    if (count != m_count) {
        m_count = count;
        Q_EMIT countChanged();
    }
    if (clickThrough != m_clickThroughCount) {
        m_clickThroughCount = clickThrough;
        Q_EMIT clickThroughCountChanged();
    }
}

void PinBoard::handleAction(PinController::Action action, const QUuid& id)
{
    PinController* pin = find(id);
    if (!pin)
        return; // a pin that has already left the board
    emitLog(QStringLiteral("Pin: ") + PinController::name(action));
    switch (action) {
    case PinController::Action::copy: {
        Async::spawn(Log::app(), QStringLiteral("Pin copy"), copy(id));
        return;
    }
    case PinController::Action::save:
        Async::spawn(Log::app(), QStringLiteral("Pin save"), save(id));
        return;
    case PinController::Action::showInFinder:
        if (pin->content.fileURL && m_actions.showInFinder)
            m_actions.showInFinder(*pin->content.fileURL);
        return;
    case PinController::Action::edit: {
        const PinContent content = pin->content;
        const auto display = pin->displayID();
        close(id, true);
        if (m_actions.edit)
            m_actions.edit(content, display);
        return;
    }
    case PinController::Action::close:
        close(id, true);
        return;
    }
}

QCoro::Task<> PinBoard::copy(QUuid id)
{
    PinController* pin = find(id);
    if (!pin || !m_actions.copy)
        co_return;
    const QPointer<PinBoard> board(this);
    auto copying = m_actions.copy(pin->content);
    const bool ok = co_await copying;
    // The pin may have closed meanwhile: a label on a closed pin would show on nothing.
    if (!board || !ok)
        co_return;
    if (PinController* still = board->find(id))
        still->showLabel(board->m_strings.copied, feedbackLabel);
}

QCoro::Task<> PinBoard::save(QUuid id)
{
    PinController* pin = find(id);
    if (!pin || !m_actions.save)
        co_return;
    // A file that went away while the pin was open is saved again as a new file.
    PinContent content = pin->content;
    if (content.fileURL && !Files::exists(Files::localPath(*content.fileURL)))
        content.fileURL.reset();
    if (content.fileURL)
        co_return;
    const QPointer<PinBoard> board(this);
    auto saving = m_actions.save(content);
    const std::optional<QUrl> url = co_await saving;
    if (!board || !url)
        co_return;
    PinController* still = board->find(id);
    if (!still)
        co_return;
    still->content.fileURL = *url;
    still->showLabel(board->m_strings.saved, feedbackLabel);
    board->scheduleSave();
}

void PinBoard::close(const QUuid& id, bool saveNow)
{
    const auto it = std::find_if(m_pins.begin(), m_pins.end(), [&](const auto& pin) { return pin->id == id; });
    if (it == m_pins.end())
        return;
    std::unique_ptr<PinController> pin = std::move(*it);
    m_pins.erase(it);
    refreshCounts();
    pin->close(!(m_desktop.reduceMotion && m_desktop.reduceMotion()));
    new ClosedPin(std::move(pin), this);
    m_images->forget(id);
    m_leftOut.erase(id);
    m_toldNotKept.erase(id);
    if (m_keepsPins && saveNow)
        saveList();
}

void PinBoard::closeAll()
{
    std::vector<QUuid> ids;
    for (const auto& pin : m_pins)
        ids.push_back(pin->id);
    for (const QUuid& id : ids)
        close(id, false);
    // The pins still waiting to reopen are closed with the rest, not opened a moment after.
    for (const auto& waiting : m_reopening)
        m_images->forget(waiting.first.id);
    m_reopening.clear();
    if (m_keepsPins)
        saveList();
    emitLog(QStringLiteral("Pins: all %1 closed").arg(ids.size()));
}

void PinBoard::makePinsClickable()
{
    std::vector<PinController*> through;
    for (const auto& pin : m_pins) {
        if (pin->isClickThrough())
            through.push_back(pin.get());
    }
    for (PinController* pin : through)
        pin->setClickThrough(false);
    emitLog(QStringLiteral("Pins: %1 clickable again").arg(through.size()));
}

void PinBoard::keepImage(const PinController& pin)
{
    const quint64 ticket = m_images->want(pin.id);
    Async::spawn(Log::app(), QStringLiteral("Pin image"),
        writeImage(m_images, pin.id, ticket, pin.content.image, pin.content.scale));
}

QCoro::Task<> PinBoard::writeImage(
    std::shared_ptr<PinImageFiles> images, QUuid id, quint64 ticket, QImage image, double scale)
{
    const QPointer<PinBoard> board(this);
    // Whether the file stays is settled on the worker (see PinImageFiles); only a failure comes back here.
    auto writing = Async::onWorker([images, id, ticket, image, scale] { images->write(id, ticket, image, scale); });
    try {
        co_await writing;
    } catch (...) {
        if (!board)
            co_return;
        board->emitLog(
            QStringLiteral("Pin: its image couldn't be kept: ") + Async::errorDescription(std::current_exception()));
        // Said on the pin at once, and once: the pin on screen would otherwise promise what the next launch won't keep.
        PinController* pin = board->find(id);
        if (pin && board->m_toldNotKept.insert(id).second)
            pin->showLabel(board->m_strings.notKept, notKeptLabel);
        // A list saved while this write was still on its way named the pin: write the list again without it.
        if (pin && !board->m_leftOut.contains(id))
            board->scheduleSave();
        co_return;
    }
    if (!board)
        co_return;
    board->m_toldNotKept.erase(id);
    // The list went out without the pin while its image was missing: now that it is there, the pin joins it.
    if (board->m_leftOut.erase(id) > 0)
        board->scheduleSave();
}

void PinBoard::scheduleSave()
{
    if (!m_keepsPins)
        return;
    if (m_saveTask)
        m_saveTask->cancel();
    const QPointer<PinBoard> board(this);
    m_saveTask = m_desktop.clock->schedule(saveDelay, [board] {
        if (board)
            board->saveList();
    });
}

void PinBoard::saveList()
{
    if (m_saveTask) {
        m_saveTask->cancel();
        m_saveTask.reset();
    }
    if (!m_keepsPins)
        return;
    // A record names only an image that is on disk (or on its way there): one whose write failed is left out, and
    // its image is written again after the list, so the list names it at a later save once it can be.
    std::vector<PinRecord> records;
    std::vector<PinController*> retry;
    for (const auto& pin : m_pins) {
        if (m_images->hasFailed(pin->id)) {
            m_leftOut.insert(pin->id);
            retry.push_back(pin.get());
            continue;
        }
        records.push_back(PinRecord { pin->id, pin->panel().frame(), pin->zoom(), pin->opacity(), pin->isLocked(),
            pin->content.scale, pin->content.transparent, pin->content.fileURL });
    }
    if (!m_reopeningImagesGone) {
        for (const auto& waiting : m_reopening)
            records.push_back(waiting.first);
    }
    records.insert(records.end(), m_heldBack.begin(), m_heldBack.end());
    try {
        m_store.write(records);
    } catch (...) {
        emitLog(QStringLiteral("Pins: the list couldn't be written: ")
            + Async::errorDescription(std::current_exception()));
    }
    for (PinController* pin : retry)
        keepImage(*pin);
    std::set<QString> names;
    bool zoomed = false;
    for (const auto& pin : m_pins) {
        for (PinController::Input input : pin->inputs) {
            names.insert(PinController::name(input));
            zoomed |= input == PinController::Input::scroll || input == PinController::Input::pinch;
        }
        pin->inputs.clear();
    }
    if (names.empty())
        return;
    QStringList parts(names.begin(), names.end());
    QString line = QStringLiteral("Pins changed by: ") + parts.join(QStringLiteral(", "));
    if (zoomed) {
        QStringList zooms;
        for (const auto& pin : m_pins)
            zooms << QString::number(qint64(Numbers::roundHalfAway(pin->zoom() * 100))) + QLatin1Char('%');
        line += QStringLiteral("; zoom ") + zooms.join(QStringLiteral(", "));
    }
    emitLog(line);
}

void PinBoard::setKeepsPins(bool keeps)
{
    if (keeps == m_keepsPins)
        return;
    m_keepsPins = keeps;
    if (m_saveTask) {
        m_saveTask->cancel();
        m_saveTask.reset();
    }
    m_images->setKeeping(keeps);
    m_heldBack.clear();
    m_reopeningImagesGone = !m_reopening.empty();
    m_leftOut.clear();
    if (!keeps) {
        emitLog(QStringLiteral("Pins: no longer kept, the stored ones deleted"));
        return;
    }
    for (const auto& pin : m_pins)
        keepImage(*pin);
    saveList();
    emitLog(QStringLiteral("Pins: kept from now on, %1 open").arg(m_pins.size()));
}

QCoro::Task<> PinBoard::restorePins()
{
    if (!m_keepsPins)
        co_return;
    const PinStore store = m_store;
    const QPointer<PinBoard> board(this);
    auto loading = Async::onWorker([store, images = m_images, stopping = m_stopping] {
        return store.load(
            QDateTime::currentDateTimeUtc(), [&images](const QUuid& id) { return images->isWanted(id); },
            maximumReopened, [&stopping] { return stopping->load(); });
    });
    const PinStore::Loaded loaded = co_await loading;
    if (!board || !board->m_keepsPins || board->m_store.folder != store.folder)
        co_return;
    PinBoard& self = *board;
    if (loaded.listUnreadable || loaded.damagedRecords > 0) {
        self.emitLog(QStringLiteral("Pins: the stored list couldn't be read in full (%1 damaged records); it was "
                                    "moved with the images it didn't name to %2")
                         .arg(loaded.listUnreadable ? QStringLiteral("all") : QString::number(loaded.damagedRecords),
                             *loaded.setAsideFolder));
    }
    for (const auto& [id, reason] : loaded.unreadableImages) {
        self.emitLog(QStringLiteral("Pins: the image of pin %1 couldn't be read (%2); it was moved with its record to %3")
                         .arg(id.toString(QUuid::WithoutBraces).toUpper(), reason, loaded.setAsideFolder.value_or(QString())));
    }
    if (loaded.setAsideFolder)
        Q_EMIT self.unreadablePinsSetAside(*loaded.setAsideFolder);
    self.m_heldBack = loaded.heldBack;
    if (!loaded.heldBack.empty()) {
        self.emitLog(QStringLiteral("Pins: only the first %1 of the stored list are reopened; the other %2 stay stored")
                         .arg(maximumReopened)
                         .arg(loaded.heldBack.size()));
    }
    const PinScreens screens = self.m_desktop.screens ? self.m_desktop.screens() : PinScreens {};
    std::vector<QRectF> frames;
    for (const auto& screen : screens.screens)
        frames.push_back(screen.frame);
    const QRectF fallback = fallbackArea(screens);
    // The pins come back a batch at a time, each batch in a turn of the event loop of its own: a long list never
    // holds the shortcuts, the menu or a quit while its windows are made. Until its turn comes, a record stays in
    // every list that is written.
    for (const auto& [record, image] : loaded.pins) {
        self.m_images->want(record.id); // its image is on disk already
        self.m_reopening.emplace_back(record, image);
    }
    self.m_reopeningImagesGone = false;
    int moved = 0;
    size_t reopened = 0;
    for (;;) {
        // Every pin's windows of a batch are made before any is shown: each starts preparing its image as it is
        // made, so the pins prepare side by side and each show waits for its own at most.
        std::vector<PinController*> batch;
        while (!self.m_reopening.empty() && batch.size() < reopenedAtOnce) {
            const auto [record, image] = std::move(self.m_reopening.front());
            self.m_reopening.pop_front();
            // A pin opened while the list was read keeps its place; a record with its id is not opened twice.
            if (self.find(record.id))
                continue;
            PinContent content { image, record.scale, record.isTransparent, record.fileURL };
            if (content.fileURL && !Files::exists(Files::localPath(*content.fileURL)))
                content.fileURL.reset();
            const QRectF frame = PinGeometry::onScreenFrame(record.frame, frames, fallback);
            if (frame != record.frame)
                ++moved;
            const double opacity = std::clamp(record.opacity, 0.1, 1.0);
            const double s = record.scale > 1 ? record.scale : 1;
            const QSizeF size(image.width() / s, image.height() / s);
            auto controller = std::make_unique<PinController>(record.id, content, size, record.zoom, opacity,
                record.isLocked, self.m_strings, self.m_desktop.makePanels(content, frame), *self.m_desktop.clock);
            PinController& pin = *controller;
            self.wire(pin);
            self.m_pins.push_back(std::move(controller));
            // Keeping was turned off (and maybe on again) while it waited: its stored image went with the folder.
            if (self.m_reopeningImagesGone && self.m_keepsPins)
                self.keepImage(pin);
            batch.push_back(&pin);
        }
        for (PinController* pin : batch)
            pin->show(false);
        reopened += batch.size();
        self.refreshCounts();
        if (self.m_reopening.empty())
            break;
        auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await turn;
        if (!board)
            co_return;
    }
    if (reopened > 0 || loaded.setAsideFolder)
        self.saveList();
    QString line = QStringLiteral("Pins: %1 reopened").arg(reopened);
    if (moved > 0)
        line += QStringLiteral(", %1 moved to the main screen").arg(moved);
    self.emitLog(line);
}

void PinBoard::flushPendingSave()
{
    if (m_keepsPins && m_saveTask)
        saveList();
}

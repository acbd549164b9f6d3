#pragma once

#include "PinKit/PinController.h"
#include "PinKit/PinImageFiles.h"
#include "PinKit/PinInterface.h"
#include "PinKit/PinPanels.h"
#include "PinKit/PinStore.h"
#include "PinKit/Pinning.h"
#include "Platform/Async/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

/// The screens as the pins see them, in screen space (points, origin at the bottom-left of the main display).
struct PinScreens {
    struct Screen {
        QRectF frame;
        QRectF visibleFrame;
    };
    /// In the system's order; the main screen's index, when there is one.
    std::vector<Screen> screens;
    std::optional<size_t> main;
};

/// What the board needs of the desktop: the windows of a new pin, the screens, the motion setting and the clock.
struct PinDesktop {
    /// The windows of a pin whose window starts at `frame`, showing `content`.
    std::function<std::unique_ptr<PinPanels>(const PinContent& content, const QRectF& frame)> makePanels;
    std::function<PinScreens()> screens;
    std::function<bool()> reduceMotion;
    /// X window id of a pin's window; 0 while it is not on screen.
    std::function<quint32(const PinPanels&)> windowNumber;
    Async::Clock* clock = nullptr;
    /// Writes a kept pin's image on a worker thread; `PinStore::stageImage` when empty. Tests hold it mid-write.
    PinImageFiles::Stage stageImage;
};

/// Owns every open pin, carries out what the pins ask for and, while keeping is on, mirrors them into the store so
/// that they come back after a restart.
class PinBoard final : public QObject, public Pinning {
    Q_OBJECT
public:
    PinBoard(PinStrings strings, PinActions actions, PinStore store, bool keepsPins, PinDesktop desktop);
    ~PinBoard() override;

    int count() const { return m_count; }
    int clickThroughCount() const { return m_clickThroughCount; }
    const PinStrings& strings() const { return m_strings; }
    const PinActions& actions() const { return m_actions; }
    const PinStore& store() const { return m_store; }
    bool keepsPins() const { return m_keepsPins; }
    const std::vector<std::unique_ptr<PinController>>& pins() const { return m_pins; }

    /// Keeping on writes the open pins to the store; off deletes the stored ones. An equal value does nothing.
    void setKeepsPins(bool keeps);
    /// Reopens the pins of an earlier run when they are kept.
    QCoro::Task<> restorePins();
    /// Writes a pin list whose save is still waiting.
    void flushPendingSave();
    /// Turns click-through off on every pin.
    void makePinsClickable();
    void closeAll();

    std::function<void(const QString&)> log;

    QUuid pin(const PinContent& content, std::optional<QRectF> frame, std::optional<QPointF> point) override;
    QSet<quint32> windowNumbers() const override;

    /// Image writes started on worker threads and not yet ended there.
    int imageWritesUnderWay() const { return m_images->writesUnderWay(); }

    /// The most pins a restore opens; the records past them stay in the list, untouched.
    static constexpr size_t maximumReopened = 100;
    /// The pins a restore makes in one turn of the event loop.
    static constexpr size_t reopenedAtOnce = 8;
    /// The debounce of list saves.
    static constexpr Async::Duration saveDelay = std::chrono::milliseconds(500);

Q_SIGNALS:
    /// Restoring moved what it could not read to this "Unreadable-<time>" folder; once for each such folder.
    void unreadablePinsSetAside(const QString& folder);
    void countChanged();
    void clickThroughCountChanged();

private:
    void wire(PinController& pin);
    void handleAction(PinController::Action action, const QUuid& id);
    void close(const QUuid& id, bool saveNow);
    void keepImage(const PinController& pin);
    void scheduleSave();
    void saveList();
    void refreshCounts();
    void emitLog(const QString& line);
    PinController* find(const QUuid& id) const;
    QCoro::Task<> copy(QUuid id);
    QCoro::Task<> save(QUuid id);
    QCoro::Task<> writeImage(std::shared_ptr<PinImageFiles> images, QUuid id, quint64 ticket, QImage image, double scale);

    PinStrings m_strings;
    PinActions m_actions;
    PinStore m_store;
    bool m_keepsPins;
    PinDesktop m_desktop;
    /// Shared with the writing threads, which may outlive the board.
    std::shared_ptr<PinImageFiles> m_images;
    std::vector<std::unique_ptr<PinController>> m_pins;
    int m_count = 0;
    int m_clickThroughCount = 0;
    std::optional<Async::CancellationToken> m_saveTask;
    /// Pins the last list left out because their image is not on disk; their image's write, once done, saves it again.
    std::set<QUuid> m_leftOut;
    /// Pins whose user was told that they could not be kept, until their image is.
    std::set<QUuid> m_toldNotKept;
    /// The stored records past `maximumReopened`, written back with every list.
    std::vector<PinRecord> m_heldBack;
    /// Stored pins whose turn to reopen has not come yet, in the stored order.
    std::deque<std::pair<PinRecord, QImage>> m_reopening;
    /// Keeping changed while pins waited to reopen: their stored images are gone.
    bool m_reopeningImagesGone = false;
    /// Set when the board goes (the app quits): a restore under way reads no more images.
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
};

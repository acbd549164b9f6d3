#include "FakePinPanels.h"

#include "CoreKit/Log.h"
#include "PinKit/PinBoard.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "Platform/Async/Run.h"
#include "Platform/Files/FileOperations.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <set>

using namespace std::chrono_literals;

namespace {

QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return image;
}

class PinBoardTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    Async::FakeClock clock;
    PinStore store { root.filePath(QStringLiteral("Pins")) };
    QStringList lines;
    std::vector<FakePinPanels*> panels;
    std::unique_ptr<PinBoard> board;
    // With `holdFirstWrite`, the first image write stops halfway (the PNG not yet written) until `resume` is released.
    bool holdFirstWrite = false;
    // While set, every image write fails as on a full disk.
    std::atomic<bool> diskFull { false };
    std::atomic<int> writes { 0 };
    QSemaphore held;
    QSemaphore resume;

    ~PinBoardTest() override
    {
        resume.release(100);
        QThreadPool::globalInstance()->waitForDone();
    }

    void make(bool keeps)
    {
        PinDesktop desktop;
        desktop.makePanels = [this](const PinContent&, const QRectF& frame) {
            auto made = std::make_unique<FakePinPanels>(frame);
            panels.push_back(made.get());
            return made;
        };
        desktop.screens = [] {
            return PinScreens { { { QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900) },
                                    { QRectF(1440, 0, 1000, 800), QRectF(1440, 0, 1000, 800) } },
                0 };
        };
        desktop.reduceMotion = [] { return true; };
        desktop.clock = &clock;
        desktop.stageImage = [this](const PinStore& to, const QImage& image, const QUuid& id, double scale) {
            if (holdFirstWrite && writes++ == 0) {
                held.release();
                resume.tryAcquire(1, 60000);
            }
            if (diskFull)
                throw Files::FileError(QStringLiteral("write"), to.imagePath(id), ENOSPC);
            return to.stageImage(image, id, scale);
        };
        PinStrings strings;
        strings.notKept = QStringLiteral("not kept");
        board = std::make_unique<PinBoard>(strings, PinActions {}, store, keeps, desktop);
        board->log = [this](const QString& line) { lines << line; };
    }

    /// The records of the list file as written, whether or not their images are there.
    std::vector<PinRecord> listed() const
    {
        const auto list = PinStore::decode(Files::readAll(store.listPath()).value_or(QByteArray()));
        return list ? list->pins : std::vector<PinRecord> {};
    }

    QStringList files() const
    {
        QStringList names = QDir(store.folder).entryList(QDir::Files);
        names.sort();
        return names;
    }
};

} // namespace

TEST_F(PinBoardTest, OpensPinsWhereTheyBelongWithTheirLogLines)
{
    make(false);
    board->pin({ picture(600, 400), 2, false, {} }, QRectF(100, 200, 300, 200), std::nullopt);
    EXPECT_EQ(panels[0]->frame(), QRectF(100, 200, 300, 200));
    board->pin({ picture(4000, 3000), 2, true, {} }, QRectF(10, 10, 2000, 1500), std::nullopt);
    EXPECT_EQ(panels[1]->frame(), QRectF(420, 225, 600, 450));
    board->pin({ picture(40, 20), 0.5, false, {} }, std::nullopt, QPointF(1500, 100));
    EXPECT_EQ(panels[2]->frame().size(), QSizeF(40, 20));
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(),
        "Pin opened: 600×400 px at 2.0x, over its source, zoom 100%, with a shadow, 1 open\n"
        "Pin opened: 4000×3000 px at 2.0x, over its source, zoom 30%, no shadow added, 2 open\n"
        "Pin opened: 40×20 px at 0.5x, centered, zoom 100%, with a shadow, 3 open");
    EXPECT_EQ(board->count(), 3);
    EXPECT_TRUE(files().isEmpty()); // nothing kept while keeping is off
}

TEST_F(PinBoardTest, KeepingOnAndOff)
{
    make(false);
    for (int i = 0; i < 3; ++i)
        board->pin({ picture(20 + i, 20), 1, false, {} }, std::nullopt, QPointF(300, 300));
    board->setKeepsPins(true);
    EXPECT_EQ(lines.last(), QStringLiteral("Pins: kept from now on, 3 open"));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return files().size() == 4; }));
    EXPECT_EQ(store.load().pins.size(), 3u);

    board->setKeepsPins(false);
    EXPECT_FALSE(QDir(store.folder).exists());
    EXPECT_EQ(board->count(), 3);
    EXPECT_EQ(lines.last(), QStringLiteral("Pins: no longer kept, the stored ones deleted"));
    const int before = int(lines.size());
    board->setKeepsPins(false);
    EXPECT_EQ(lines.size(), before);
}

TEST_F(PinBoardTest, CloseDuringTheImageWriteLeavesNoFile)
{
    // What happens to a pin while its image is being written, and the files once that write ends. The write decides
    // on its own thread: the board need not be there, nor its event loop run, to hear of it.
    const QString list = QStringLiteral("pins.json");
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        std::function<QStringList(const QUuid&)> left;
    } cases[] = {
        { "closed", [this] { board->closeAll(); }, [&](const QUuid&) { return QStringList { list }; } },
        { "keeping stopped", [this] { board->setKeepsPins(false); },
            [](const QUuid&) { return QStringList {}; } },
        // The write that was cut short leaves the new one's image in place, and reports no failure.
        { "keeping stopped and started again",
            [this] {
                board->setKeepsPins(false);
                board->setKeepsPins(true);
                ASSERT_TRUE(TestEnvironment::waitUntil(
                    [&] { return QFile::exists(store.imagePath(board->pins().at(0)->id)); }));
            },
            [&](const QUuid& id) { return QStringList { PinStore::imageName(id), list }; } },
        // At quit the pin is still open: its image must stay for the next start.
        { "board gone at quit",
            [this] {
                board->flushPendingSave();
                board.reset();
            },
            [&](const QUuid& id) { return QStringList { PinStore::imageName(id), list }; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.deleteAll();
        lines.clear();
        holdFirstWrite = true;
        writes = 0;
        make(true);
        const QUuid id = board->pin({ picture(300, 200), 1, false, {} }, std::nullopt, QPointF(300, 300));
        ASSERT_TRUE(held.tryAcquire(1, 60000)) << "the write never started";
        c.meanwhile();
        if (HasFatalFailure())
            return;
        const QStringList expected = c.left(id);
        resume.release();
        // Every write has ended once nothing is under way and the pin's kept image, if any, is in place.
        const auto settled = [&] {
            return (!board || board->imageWritesUnderWay() == 0) && (expected.size() < 2 || files() == expected);
        };
        ASSERT_TRUE(TestEnvironment::waitUntil(settled));
        EXPECT_EQ(files(), expected);
        EXPECT_EQ(QDir(store.folder).exists(), !expected.isEmpty());
        EXPECT_TRUE(lines.filter(QStringLiteral("couldn't be kept")).isEmpty()) << lines.join('\n').toStdString();
    }
}

TEST_F(PinBoardTest, ARestoreKeepsTheImagesOfPinsOpenedMeanwhile)
{
    const PinRecord stored { QUuid::createUuid(), QRectF(100, 100, 20, 20), 1, 1, false, 1, false, std::nullopt };
    store.writeImage(picture(20, 20), stored.id, 1);
    store.write({ stored });
    make(true);
    const QUuid opened = board->pin({ picture(30, 30), 1, false, {} }, std::nullopt, QPointF(300, 300));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(store.imagePath(opened)); }));

    Async::waitFor(board->restorePins());
    EXPECT_EQ(board->count(), 2);
    EXPECT_TRUE(QFile::exists(store.imagePath(opened)));
    EXPECT_EQ(store.load().pins.size(), 2u);
}

TEST_F(PinBoardTest, DebouncedSavesAndTheFlushAtQuit)
{
    make(true);
    const QUuid id = board->pin({ picture(20, 20), 1, false, {} }, std::nullopt, QPointF(300, 300));
    // The image is written in the background; the list reads back only once it is there.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(store.imagePath(id)); }));
    clock.advance(PinBoard::saveDelay);
    ASSERT_TRUE(QFile::exists(store.listPath()));
    lines.clear();

    panels[0]->setFrame(panels[0]->frame().translated(10, 0));
    clock.advance(200ms);
    panels[0]->setFrame(panels[0]->frame().translated(10, 0));
    panels[0]->controller->scroll({ 1, false, false, std::nullopt });
    clock.advance(400ms);
    EXPECT_TRUE(lines.filter(QStringLiteral("changed by")).isEmpty());
    clock.advance(100ms);
    EXPECT_EQ(lines.filter(QStringLiteral("changed by")), QStringList { QStringLiteral("Pins changed by: moved, scroll; zoom 111%") });
    EXPECT_EQ(store.load().pins.at(0).first.frame, panels[0]->frame());

    panels[0]->setFrame(panels[0]->frame().translated(0, 7));
    board->flushPendingSave();
    EXPECT_EQ(store.load().pins.at(0).first.frame, panels[0]->frame());
}

TEST_F(PinBoardTest, Restore)
{
    QDir().mkpath(store.folder);
    const PinRecord offScreen { QUuid::createUuid(), QRectF(5000, 5000, 20, 20), 5, 0.05, true, 1, false,
        QUrl::fromLocalFile(root.filePath(QStringLiteral("gone.png"))) };
    const PinRecord kept { QUuid::createUuid(), QRectF(100, 100, 20, 20), 1, 1.7, false, 1, false, std::nullopt };
    const PinRecord imageless { QUuid::createUuid(), QRectF(100, 100, 20, 20), 1, 1, false, 1, false, std::nullopt };
    store.writeImage(picture(20, 20), offScreen.id, 1);
    store.writeImage(picture(20, 20), kept.id, 1);
    store.write({ offScreen, kept, imageless });

    make(true);
    Async::waitFor(board->restorePins());
    ASSERT_EQ(board->count(), 2);
    const auto& first = *board->pins()[0];
    EXPECT_DOUBLE_EQ(first.opacity(), 0.1);
    EXPECT_DOUBLE_EQ(first.zoom(), 4); // a stored zoom past the range reopens at its nearest end
    EXPECT_TRUE(first.isLocked());
    EXPECT_FALSE(first.content.fileURL);
    EXPECT_EQ(first.panel().frame().center(), QRectF(0, 0, 1440, 900).center());
    EXPECT_DOUBLE_EQ(board->pins()[1]->opacity(), 1);
    EXPECT_EQ(lines.last(), QStringLiteral("Pins: 2 reopened, 1 moved to the main screen"));
    EXPECT_EQ(store.load().pins.size(), 2u); // the corrected list was written

    // Nothing stored: the line with 0 and no list written.
    store.deleteAll();
    make(true);
    Async::waitFor(board->restorePins());
    EXPECT_EQ(lines.last(), QStringLiteral("Pins: 0 reopened"));
    EXPECT_FALSE(QDir(store.folder).exists());
}

TEST_F(PinBoardTest, ActionsOfPins)
{
    make(true);
    std::optional<size_t> listedAtEdit;
    PinActions actions;
    actions.edit = [&](PinContent, std::optional<quint32> display) {
        listedAtEdit = store.load().pins.size();
        EXPECT_EQ(display, 7u);
    };
    PinDesktop desktop;
    desktop.makePanels = [this](const PinContent&, const QRectF& frame) {
        auto made = std::make_unique<FakePinPanels>(frame);
        panels.push_back(made.get());
        return made;
    };
    desktop.clock = &clock;
    board = std::make_unique<PinBoard>(PinStrings {}, actions, store, true, desktop);
    board->log = [this](const QString& line) { lines << line; };

    board->pin({ picture(20, 20), 1, false, {} }, std::nullopt, QPointF(300, 300));
    board->pin({ picture(20, 20), 1, false, {} }, std::nullopt, QPointF(300, 300));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QDir(store.folder).entryList({ "*.png" }).size() == 2; }));

    PinController* first = board->pins()[0].get();
    first->setClickThrough(true);
    EXPECT_EQ(board->clickThroughCount(), 1);
    board->makePinsClickable();
    EXPECT_EQ(board->clickThroughCount(), 0);
    EXPECT_EQ(lines.last(), QStringLiteral("Pins: 1 clickable again"));

    auto onAction = first->onAction;
    onAction(PinController::Action::edit);
    EXPECT_EQ(listedAtEdit, 1u); // the pin left the list before the editor was asked
    EXPECT_EQ(board->count(), 1);
    EXPECT_EQ(QDir(store.folder).entryList({ "*.png" }).size(), 1);
    // The closed pin's action goes nowhere.
    const int before = int(lines.size());
    onAction(PinController::Action::close);
    EXPECT_EQ(lines.size(), before);
    EXPECT_EQ(board->count(), 1);
}

TEST_F(PinBoardTest, APinClosedFromItsOwnMenuKeepsItsWindowsUntilTheMenusHandlingHasReturned)
{
    make(true);
    board->pin({ picture(20, 20), 1, false, {} }, std::nullopt, QPointF(300, 300));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QDir(store.folder).entryList({ "*.png" }).size() == 1; }));
    bool destroyed = false;
    panels[0]->destroyed = &destroyed;

    PinController* pin = board->pins()[0].get();
    const auto menu = pin->makeMenu();
    pin->choose(menu.back()); // Close, chosen from inside the pin's own window
    EXPECT_EQ(board->count(), 0);
    EXPECT_FALSE(panels[0]->onScreen);
    EXPECT_EQ(panels[0]->controller, nullptr);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(store.load().pins.empty());
    EXPECT_TRUE(QDir(store.folder).entryList({ "*.png" }).isEmpty());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(destroyed);
}

TEST_F(PinBoardTest, APinOnAFullDiskIsSaidNotKeptAndIsListedOnceItsImageIsWritten)
{
    make(true);
    diskFull = true;
    const QUuid id = board->pin({ picture(20, 20), 1, false, {} }, std::nullopt, QPointF(300, 300));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !lines.filter("its image couldn't be kept").isEmpty(); }));
    EXPECT_EQ(panels[0]->label, QStringLiteral("not kept"));
    clock.advance(PinBoard::saveDelay);
    ASSERT_TRUE(QFile::exists(store.listPath()));
    EXPECT_TRUE(listed().empty()); // no record for an image that isn't there
    // The list save wrote the image again, and that write failed too.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return lines.filter("its image couldn't be kept").size() == 2; }));

    // Space again: the next save of the list writes the image, and the list names the pin once it is there.
    diskFull = false;
    panels[0]->setFrame(panels[0]->frame().translated(10, 0));
    clock.advance(PinBoard::saveDelay);
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return QFile::exists(store.imagePath(id)); }));
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        clock.advance(PinBoard::saveDelay);
        return listed().size() == 1;
    }));
    EXPECT_EQ(listed().front().id, id);
    // Logged at the pin and at the list save that tried again while the disk was still full.
    EXPECT_EQ(lines.filter("its image couldn't be kept").size(), 2);
}

TEST_F(PinBoardTest, AListSavedWhileAnImageWasOnItsWayIsWrittenAgainWhenThatWriteFails)
{
    make(true);
    holdFirstWrite = true;
    diskFull = true;
    board->pin({ picture(20, 20), 1, false, {} }, std::nullopt, QPointF(300, 300));
    ASSERT_TRUE(held.tryAcquire(1, 60000));
    clock.advance(PinBoard::saveDelay);
    ASSERT_EQ(listed().size(), 1u); // named while its image was on its way

    resume.release();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return !lines.filter("its image couldn't be kept").isEmpty(); }));
    clock.advance(PinBoard::saveDelay);
    EXPECT_TRUE(listed().empty());
}

TEST_F(PinBoardTest, AHugeListOpensItsFirstPinsAndKeepsTheRestAsTheyAre)
{
    // Ten thousand records, as a runaway script or a sync tool leaves them; the images past the first pins are not
    // even PNGs, and must stay as they are all the same.
    QDir().mkpath(store.folder);
    std::vector<PinRecord> records;
    for (int i = 0; i < 10000; ++i) {
        records.push_back({ QUuid::createUuid(), QRectF(100 + i % 50, 100, 20, 20), 1, 1, false, 1, false, std::nullopt });
        if (size_t(i) < PinBoard::maximumReopened)
            store.writeImage(picture(20, 20), records.back().id, 1);
        else
            Files::createExclusive(store.imagePath(records.back().id), "not read");
    }
    store.write(records);

    make(true);
    Async::waitFor(board->restorePins());
    EXPECT_EQ(size_t(board->count()), PinBoard::maximumReopened);
    EXPECT_EQ(lines.filter("stay stored"),
        QStringList { QStringLiteral("Pins: only the first 100 of the stored list are reopened; the other 9900 stay stored") });
    EXPECT_EQ(listed(), records);
    board->closeAll();
    EXPECT_EQ(listed().size(), 9900u);
    EXPECT_EQ(Files::readAll(store.imagePath(records.back().id)), QByteArray("not read"));
    EXPECT_EQ(lines.filter("stay stored").size(), 1);
}

TEST_F(PinBoardTest, StoredPinsReopenAFewAtATimeWhileTheOthersStayListedUntilTheirTurn)
{
    QDir().mkpath(store.folder);
    std::vector<PinRecord> records;
    for (int i = 0; i < 60; ++i) {
        records.push_back({ QUuid::createUuid(), QRectF(100 + i, 100, 20, 20), 1, 1, false, 1, false, std::nullopt });
        store.writeImage(picture(20, 20), records.back().id, 1);
    }
    store.write(records);

    // Once a turn of the event loop, what is open; at the first turn with some pins open and some waiting, `midway`.
    const auto restoreWatching = [&](const std::function<void()>& midway) {
        std::set<int> seen;
        bool done = false;
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const int open = board->count();
            if (open > 0 && open < 60 && seen.empty())
                midway();
            if (open > 0 && open < 60)
                seen.insert(open);
        });
        turns.start(0);
        Async::spawn(Log::app(), QStringLiteral("restore"), [](PinBoard* board, bool* done) -> QCoro::Task<> {
            auto restoring = board->restorePins();
            co_await restoring;
            *done = true;
        }(board.get(), &done));
        EXPECT_TRUE(TestEnvironment::waitUntil([&] { return done; }));
        return seen.size();
    };

    // A list written while pins wait for their turn still names them all, the ones open first.
    make(true);
    EXPECT_GE(restoreWatching([&] {
        panels[0]->setFrame(panels[0]->frame().translated(5, 0));
        board->flushPendingSave();
        EXPECT_EQ(listed().size(), records.size());
    }),
        3u);
    EXPECT_EQ(board->count(), 60);
    EXPECT_EQ(lines.last(), QStringLiteral("Pins: 60 reopened"));
    EXPECT_EQ(listed().size(), records.size());

    // Closing every pin midway closes the waiting ones too: none opens after, none stays stored.
    make(true);
    restoreWatching([&] { board->closeAll(); });
    EXPECT_EQ(board->count(), 0);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return files().filter(".png").isEmpty(); }));
}

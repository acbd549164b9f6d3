/*
 * Exercises a PreviewStack of capture cards against a fake clock, fake screens and fake panels, so
 * placement and timers can be checked with exact numbers. The fixture fills the actions with
 * callbacks that write to a shared log or return results a test can set, and it builds the stack
 * on first use. Tests then show cards, send them actions, hover, drag or double-click events, move
 * the clock, and compare the log, the remaining cards and the panel records. Cards are listed
 * newest first while panels are recorded in order of creation, so the two indexes run in opposite
 * directions.
 */
#include "FakePreview.h"

#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "PostCaptureKit/PreviewCardModel.h"
#include "PostCaptureKit/PreviewDragHost.h"
#include "PostCaptureKit/PreviewStack.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

/// Two displays side by side: the main one 1440 x 875 (visible) and a second one to its right.
class PreviewStackTest : public ::testing::Test {
protected:
    PreviewStackTest()
    {
        screens.list = { PreviewScreen { 1, QRectF(0, 0, 1440, 875) }, PreviewScreen { 2, QRectF(1440, 0, 1920, 1040) } };
        // The lambdas for copy and save are not coroutines themselves: they hand back the task of
        // a member coroutine, whose frame keeps the fixture pointer and its own copy of the
        // content instead of depending on the lambda's captures.
        actions.copy = [this](PreviewContent content) -> QCoro::Task<bool> { return copyResult(content); };
        actions.save = [this](PreviewContent content) -> QCoro::Task<std::optional<QUrl>> {
            return saveResult(content);
        };
        actions.showInFinder = [this](QUrl url) { log.push_back("showInFinder " + url.toLocalFile().toStdString()); };
        actions.open = [this](QUrl url) { log.push_back("open " + url.toLocalFile().toStdString()); };
        actions.edit = [this](PreviewContent c) { log.push_back("edit " + tag(c)); };
        actions.pin = [this](PreviewContent c) { log.push_back("pin " + tag(c)); };
        actions.closed = [this](PreviewContent c) { log.push_back("closed " + tag(c)); };
        strings = PreviewStrings { "Capture preview", "Copy", "Copied", "Save", "Saved", "Show in Finder", "Edit",
            "Pin", "Close" };
    }

    QCoro::Task<bool> copyResult(PreviewContent) { co_return copies; }
    QCoro::Task<std::optional<QUrl>> saveResult(PreviewContent)
    {
        ++saves;
        // A copy: QCoro's return_value moves from an lvalue it is given.
        std::optional<QUrl> result = savedURL;
        co_return result;
    }

    /// Cards are told apart by the width of their image.
    static std::string tag(const PreviewContent& c) { return std::to_string(c.image.width()); }
    // The height is fixed at 100 so that only the width identifies a card. Tests therefore give
    // each card its own width, and the log shows it, as in "closed 100".
    static PreviewContent content(int tagWidth, std::optional<quint32> display = 1)
    {
        PreviewContent c;
        c.image = QImage(tagWidth, 100, QImage::Format_ARGB32_Premultiplied);
        c.image.fill(Qt::darkCyan);
        c.scale = 1;
        c.displayID = display;
        return c;
    }

    // Built on the first call, so a test that needs other screens or reduced motion must set them
    // before it first touches the stack.
    PreviewStack& stack()
    {
        if (!m_stack)
            m_stack = std::make_unique<PreviewStack>(strings, actions, PreviewLayout(), screens, panels, clock);
        return *m_stack;
    }
    // `made` counts panels from 0 in the order they were created. A record stays after its card
    // has closed, which lets tests inspect how a panel went away; at() throws for a panel that was
    // never made.
    PanelRecord& panelOf(size_t made) { return *panels.made.at(made); }

    Async::FakeClock clock;
    FakeScreens screens;
    FakePanels panels;
    PreviewActions actions;
    PreviewStrings strings;
    // One log for all callbacks, so a comparison checks their order as well as their content.
    std::vector<std::string> log;
    bool copies = true;
    // Empty stands for a save that fails; a test sets it before it sends the save action.
    std::optional<QUrl> savedURL;
    int saves = 0;

private:
    // Declared last so that it is destroyed first, while the clock, screens, panels and log its
    // callbacks use still exist.
    std::unique_ptr<PreviewStack> m_stack;
};

// Left edge of a card on the main display: the right edge less a margin of 16 and a card width of
// 240, which gives 1184.
const double cornerX = 1440 - 16 - 240;

} // namespace

TEST_F(PreviewStackTest, SixthCardClosesTheOldestAndTheOthersMoveUp)
{
    // Slots start at y = 16 and lie 167 apart, a card height of 155 plus a gap of 12. The fifth
    // card ends at 684 + 155 = 839, inside the 875 available; a sixth would end at 1006.
    for (int i = 0; i < 6; ++i)
        stack().show(content(100 + i), std::nullopt);

    ASSERT_EQ(stack().items().size(), 5u);
    EXPECT_EQ(log, std::vector<std::string>({ "closed 100" }));
    // The closed card leaves the list at once, but its panel still fades out, so this is checked
    // on the record and not on an item.
    EXPECT_TRUE(panelOf(0).fading);
    EXPECT_TRUE(panelOf(0).released);
    // The new card slid in from the right to the corner, easing out, from transparent to opaque.
    EXPECT_TRUE(panelOf(5).animated && panelOf(5).easeOut);
    EXPECT_EQ(panelOf(5).frame, QRectF(cornerX, 16, 240, 155));
    EXPECT_EQ(panelOf(5).alpha, 1);
    EXPECT_EQ(panelOf(5).orderFronts, 1);
    // The kept older cards moved up one slot each.
    const double ys[] = { 684, 517, 350, 183 };
    // Panel 1 is now the oldest card and sits at the top at 684; panel 4 lies just above the
    // newest at 183.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(panelOf(size_t(i)).frame, QRectF(cornerX, ys[i - 1], 240, 155)) << i;
}

TEST_F(PreviewStackTest, AShortDisplayKeepsFewerCardsAndShrinkingItClosesMore)
{
    // With a height of 600 the third card ends at 350 + 155 = 505 and a fourth would end at 672,
    // so three remain.
    screens.list = { PreviewScreen { 1, QRectF(0, 0, 1440, 600) } };
    for (int i = 0; i < 4; ++i)
        stack().show(content(100 + i), std::nullopt);
    EXPECT_EQ(stack().items().size(), 3u);
    EXPECT_EQ(log, std::vector<std::string>({ "closed 100" }));

    screens.list = { PreviewScreen { 1, QRectF(0, 0, 1440, 400) } };
    // Replacing the list alone tells the stack nothing; this announces the change. At a height of
    // 400 the second card ends at 338 and a third would end at 505, so the oldest one left, 101,
    // closes.
    screens.change();
    EXPECT_EQ(stack().items().size(), 2u);
    EXPECT_EQ(log.back(), "closed 101");
}

TEST_F(PreviewStackTest, ClosingTheMiddleCardMovesTheOneAboveDown)
{
    for (int i = 0; i < 3; ++i)
        stack().show(content(100 + i), std::nullopt);
    // Index 1 is the middle card from either end: 102 is before it and 100 after it. y grows
    // upward here, so card 100 drops from 350 to 183.
    stack().items().at(1)->onAction(PreviewItem::Action::close);
    EXPECT_EQ(log, std::vector<std::string>({ "closed 101" }));
    EXPECT_EQ(panelOf(0).frame.y(), 183); // the oldest moved down into the gap
    EXPECT_EQ(panelOf(2).frame.y(), 16); // the newest stayed
}

TEST_F(PreviewStackTest, HoverPausesTheTimerAndLeavingRestartsTheWholeDelay)
{
    stack().show(content(100), 5s);
    auto item = stack().items().front();
    clock.advance(4s);
    // Only 1 s of the delay is left at this point. Leaving must not resume that remainder but
    // start a full 5 s.
    item->dragHost->onHover(true);
    EXPECT_TRUE(item->model->isHovered());
    clock.advance(6s); // 10 s: hovered, no timer
    EXPECT_EQ(stack().items().size(), 1u);
    item->dragHost->onHover(false);
    clock.advance(4900ms);
    EXPECT_EQ(stack().items().size(), 1u);
    clock.advance(100ms); // 15 s: the whole delay after leaving
    EXPECT_TRUE(stack().items().empty());
    EXPECT_EQ(log, std::vector<std::string>({ "closed 100" }));

    // Without a delay a card stays, hovered or not.
    stack().show(content(200), std::nullopt);
    stack().items().front()->dragHost->onHover(true);
    stack().items().front()->dragHost->onHover(false);
    clock.advance(1h);
    EXPECT_EQ(stack().items().size(), 1u);
}

TEST_F(PreviewStackTest, SaveTurnsIntoShowInFinderAndFlashesForOnePointTwoSeconds)
{
    savedURL = QUrl::fromLocalFile("/pictures/shot.png");
    stack().show(content(100), std::nullopt);
    auto item = stack().items().front();
    EXPECT_FALSE(item->model->isSaved());
    item->onAction(PreviewItem::Action::showInFinder); // nothing to show yet
    item->onAction(PreviewItem::Action::open);
    EXPECT_TRUE(log.empty());

    item->onAction(PreviewItem::Action::save);
    // Saving is a coroutine, so pending events are delivered before its outcome is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(item->model->isSaved());
    EXPECT_EQ(item->content.fileURL, savedURL);
    EXPECT_EQ(item->model->flash(), std::optional<QString>("Saved"));
    // Checks both sides of the limit: the flash is still there at 1199 ms and gone at 1200 ms.
    clock.advance(1199ms);
    EXPECT_TRUE(item->model->flash());
    clock.advance(1ms);
    EXPECT_FALSE(item->model->flash());

    item->onAction(PreviewItem::Action::save); // has a file: nothing
    EXPECT_EQ(saves, 1);
    item->onAction(PreviewItem::Action::showInFinder);
    EXPECT_EQ(log, std::vector<std::string>({ "showInFinder /pictures/shot.png" }));
}

TEST_F(PreviewStackTest, FailedSaveAndCopyChangeNothingAndASecondCopyRestartsTheFlash)
{
    stack().show(content(100), std::nullopt);
    auto item = stack().items().front();
    // `savedURL` was never set, so this save yields no file, and the card must stay unsaved and
    // show no flash.
    item->onAction(PreviewItem::Action::save); // save returns none
    copies = false;
    item->onAction(PreviewItem::Action::copy);
    QCoreApplication::processEvents();
    EXPECT_FALSE(item->model->isSaved());
    EXPECT_FALSE(item->model->flash());

    copies = true;
    item->onAction(PreviewItem::Action::copy);
    // The first flash would end at 1.2 s. The second copy at 0.8 s moves the end to 2.0 s, so the
    // text is still there at 1.9 s.
    clock.advance(800ms);
    item->onAction(PreviewItem::Action::copy);
    clock.advance(1100ms);
    EXPECT_EQ(item->model->flash(), std::optional<QString>("Copied"));
    clock.advance(100ms);
    EXPECT_FALSE(item->model->flash());
}

TEST_F(PreviewStackTest, EditAndPinCloseTheCardBeforeTheyAct)
{
    stack().show(content(100), std::nullopt);
    stack().show(content(101), std::nullopt);
    stack().items().front()->onAction(PreviewItem::Action::edit);
    // The front card is now 100, since editing has already removed 101 from the list.
    stack().items().front()->onAction(PreviewItem::Action::pin);
    EXPECT_EQ(log, std::vector<std::string>({ "closed 101", "edit 101", "closed 100", "pin 100" }));
    EXPECT_TRUE(stack().items().empty());
}

TEST_F(PreviewStackTest, DoubleClickOpensAGifAndEditsEverythingElse)
{
    PreviewContent gif = content(100);
    gif.video = PreviewVideo { 3s, PreviewVideo::Kind::gif };
    gif.fileURL = QUrl::fromLocalFile("/pictures/clip.gif");
    stack().show(gif, std::nullopt);
    // Opening leaves the card in place: the log holds no "closed" entry.
    stack().items().front()->dragHost->onDoubleClick();
    EXPECT_EQ(log, std::vector<std::string>({ "open /pictures/clip.gif" }));

    PreviewContent video = content(101);
    video.video = PreviewVideo { 75s, PreviewVideo::Kind::video };
    stack().show(video, std::nullopt);
    stack().items().front()->dragHost->onDoubleClick();
    EXPECT_EQ(log.back(), "edit 101");
}

TEST_F(PreviewStackTest, ACaptureOnAnotherDisplayMovesTheCardsThere)
{
    stack().show(content(100, 1), std::nullopt);
    stack().show(content(101, 1), std::nullopt);
    EXPECT_EQ(panelOf(0).frame, QRectF(cornerX, 183, 240, 155));
    // The newest capture decides the display for the whole stack, so the two older cards move
    // along and keep their order above it.
    stack().show(content(102, 2), std::nullopt);
    const double x2 = 1440 + 1920 - 16 - 240;
    EXPECT_EQ(panelOf(2).frame, QRectF(x2, 16, 240, 155));
    EXPECT_EQ(panelOf(1).frame, QRectF(x2, 183, 240, 155));
    EXPECT_EQ(panelOf(0).frame, QRectF(x2, 350, 240, 155));
    ASSERT_TRUE(stack().newestCardFrame());
    EXPECT_EQ(stack().newestCardFrame()->displayID, std::optional<quint32>(2));

    // A display that is gone: the cards go to the main display.
    stack().show(content(103, 7), std::nullopt);
    EXPECT_EQ(panelOf(3).frame, QRectF(cornerX, 16, 240, 155));
}

TEST_F(PreviewStackTest, DragPausesTheTimerADropClosesACancelledDragRestartsIt)
{
    stack().show(content(100), 5s);
    auto item = stack().items().front();
    clock.advance(3s);
    item->dragHost->onDragStarted();
    EXPECT_TRUE(item->isDragging);
    clock.advance(10s);
    EXPECT_EQ(stack().items().size(), 1u);
    // The false argument means the drag ended without a drop. The delay starts again at 13 s, so
    // the card closes by 18 s.
    item->dragHost->onDragEnded(false);
    EXPECT_FALSE(item->isDragging);
    clock.advance(5s);
    EXPECT_TRUE(stack().items().empty());

    stack().show(content(101), 5s);
    item = stack().items().front();
    item->dragHost->onHover(true);
    // Hover and drag each hold the timer back; ending one must not start it while the other lasts.
    item->dragHost->onDragStarted();
    item->dragHost->onDragEnded(false); // still hovered: no timer
    clock.advance(1h);
    EXPECT_EQ(stack().items().size(), 1u);
    item->dragHost->onDragStarted();
    // An accepted drop closes the card even though the pointer still hovers over it.
    item->dragHost->onDragEnded(true);
    EXPECT_TRUE(stack().items().empty());
    EXPECT_EQ(log, std::vector<std::string>({ "closed 100", "closed 101" }));
}

TEST_F(PreviewStackTest, ReduceMotionPlacesAndRemovesAtOnce)
{
    screens.reduce = true;
    stack().show(content(100), std::nullopt);
    stack().show(content(101), std::nullopt);
    // Panel 0 is checked too because the second card pushed it up a slot, and that move must not
    // be animated either.
    EXPECT_FALSE(panelOf(1).animated);
    EXPECT_FALSE(panelOf(0).animated);
    EXPECT_EQ(panelOf(1).frame, QRectF(cornerX, 16, 240, 155));
    EXPECT_EQ(panelOf(1).alpha, 1);
    stack().items().front()->onAction(PreviewItem::Action::close);
    EXPECT_FALSE(panelOf(1).fading);
    // The panel is hidden straight away instead of fading out.
    EXPECT_FALSE(panelOf(1).visible);
}

TEST_F(PreviewStackTest, WithoutScreensCardsWaitUnseenAndStillTimeOut)
{
    screens.list.clear();
    stack().show(content(100), 2s);
    // The panel is made but never ordered front, as there is no screen to place it on; its 2 s
    // delay runs all the same.
    EXPECT_EQ(panelOf(0).orderFronts, 0);
    EXPECT_FALSE(stack().newestCardFrame());
    clock.advance(2s);
    EXPECT_TRUE(stack().items().empty());
}

TEST_F(PreviewStackTest, CloseAllClosesEveryCardAndTheNotice)
{
    stack().show(content(100), std::nullopt);
    stack().show(content(101), std::nullopt);
    stack().showNotice(PreviewNotice { "Recognizing text…", std::nullopt, std::nullopt, true }, 1, std::nullopt);
    stack().closeAll();
    EXPECT_TRUE(stack().items().empty());
    EXPECT_FALSE(stack().notice());
    // Cards close from newest to oldest, and closing the notice adds no entry.
    EXPECT_EQ(log, std::vector<std::string>({ "closed 101", "closed 100" }));
}

/*
 * Drives the notices of a preview stack with fake screens, recording panels and a clock moved by
 * hand. A test gets the stack from the fixture, shows a notice, then advances the clock or uses
 * the view's callbacks and buttons. It reads the outcome from the panel records or from whether
 * the stack still holds a notice. Delays can thus be checked to the millisecond without waiting.
 */
#include "FakePreview.h"

#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"
#include "PostCaptureKit/PreviewDragHost.h"
#include "PostCaptureKit/PreviewStack.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Holds the fakes and one stack that uses them. Tests may edit the fakes at any point, before or
// after the stack exists.
class PreviewNoticeTest : public ::testing::Test {
protected:
    PreviewNoticeTest()
    {
        // Two displays side by side: the second begins at x 1440, where the first ends.
        screens.list = { PreviewScreen { 1, QRectF(0, 0, 1440, 875) }, PreviewScreen { 2, QRectF(1440, 0, 1920, 1040) } };
    }
    PreviewStack& stack()
    {
        // Built on first use and then kept, so repeated calls within a test reach the same stack
        // and the same notice.
        if (!m_stack)
            m_stack = std::make_unique<PreviewStack>(PreviewStrings { "", "", "", "", "", "", "", "", "Close" },
                PreviewActions {}, PreviewLayout(), screens, panels, clock);
        return *m_stack;
    }
    void showCard(quint32 display)
    {
        PreviewContent c;
        // At scale 2 this is 240 by 155 points, the exact size of a card.
        c.image = QImage(480, 310, QImage::Format_RGB32);
        c.scale = 2;
        c.displayID = display;
        stack().show(c, std::nullopt);
    }
    static PreviewNotice notice(const QString& title, bool working = false)
    {
        return PreviewNotice { title, std::nullopt, std::nullopt, working };
    }
    // Valid only when the notice's panel was the first one made; a card shown earlier would take
    // index 0.
    PanelRecord& noticePanel() { return *panels.made.at(noticeIndex); }
    // Call only while a notice is up, and fetch the view again after a new one is shown.
    NoticeView* view() { return stack().notice()->host; }

    Async::FakeClock clock;
    FakeScreens screens;
    FakePanels panels;
    size_t noticeIndex = 0;

private:
    // Declared after the clock, screens and panels, so it is destroyed before them; the stack
    // works with these objects and must not outlive them.
    std::unique_ptr<PreviewStack> m_stack;
};

} // namespace

TEST_F(PreviewNoticeTest, ASecondNoticeUpdatesTheSamePanelAndRestartsTheTimer)
{
    stack().showNotice(notice("Text copied"), 1, 5s);
    ASSERT_EQ(panels.made.size(), 1u);
    // A copy, because the update below writes into the same record and a reference would compare
    // the new height with itself.
    const QRectF first = noticePanel().frame;
    EXPECT_EQ(first.width(), 292);
    EXPECT_EQ(first.x(), 1440 - 16 - 292);
    EXPECT_EQ(first.y(), 16);
    EXPECT_EQ(noticePanel().label, "Text copied");

    clock.advance(4s);
    PreviewNotice longer { "No text found", QString("Try a larger area, or one with more contrast between text and "
                                                    "background."),
        QString("Try Again"), false };
    stack().showNotice(longer, 1, 3s);
    EXPECT_EQ(panels.made.size(), 1u);
    EXPECT_EQ(noticePanel().orderFronts, 1); // a visible panel keeps its place in the window order
    EXPECT_GT(noticePanel().frame.height(), first.height());
    EXPECT_EQ(noticePanel().label, "No text found");
    // Each showing is announced, also an update of the panel on screen.
    EXPECT_EQ(noticePanel().announcements, QStringList({ "Text copied", "No text found" }));
    // The update came at 4 s, so the first timer would have ended the notice 1 s later. Lasting
    // 2.9 s shows that the old timer is gone, and the next 100ms complete the new 3 s.
    clock.advance(2900ms);
    EXPECT_TRUE(stack().notice());
    clock.advance(100ms);
    EXPECT_FALSE(stack().notice());
    EXPECT_TRUE(noticePanel().fading && noticePanel().released);
}

TEST_F(PreviewNoticeTest, TheNoticeIsOneAccessibleElementHoldingItsParts)
{
    stack().showNotice({ "No text found", QString("Try a larger area."), QString("Try Again"), true }, 1, 5s);
    QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(view());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->role(), QAccessible::Grouping);
    EXPECT_EQ(notice->text(QAccessible::Name), "No text found");
    // The parts a user reads or presses, straight under it: not the card, the spinner or the spacing around them.
    QStringList parts;
    for (int i = 0; i < notice->childCount(); ++i) {
        parts << notice->child(i)->text(QAccessible::Name);
        // Parent and child have to agree on the position, so that the tree can be walked in both
        // directions.
        EXPECT_EQ(notice->indexOfChild(notice->child(i)), i);
    }
    EXPECT_EQ(parts, QStringList({ "No text found", "Try a larger area.", "Try Again" }));
}

TEST_F(PreviewNoticeTest, AWorkingNoticeNeverClosesByItself)
{
    stack().showNotice(notice("Recognizing text…", true), 1, 5s);
    clock.advance(1h);
    ASSERT_TRUE(stack().notice());
    // The 5 s passed in were dropped altogether, not just held back.
    EXPECT_EQ(stack().notice()->closeAfter, std::nullopt);
}

TEST_F(PreviewNoticeTest, HoverHoldsTheNoticeAndLeavingRestartsTheWholeDelay)
{
    stack().showNotice(notice("Text copied"), 1, 5s);
    auto* close = view()->findChild<QAbstractButton*>("noticeClose");
    EXPECT_FALSE(close->isVisibleTo(view()));
    clock.advance(3s);
    view()->onHover(true);
    EXPECT_TRUE(close->isVisibleTo(view()));
    clock.advance(7s); // 10 s
    ASSERT_TRUE(stack().notice());
    view()->onHover(false);
    EXPECT_FALSE(close->isVisibleTo(view()));
    // When the pointer came, 2 s of the 5 were left. Lasting 4999ms after it leaves shows that the
    // delay starts over in full instead of resuming.
    clock.advance(4999ms);
    EXPECT_TRUE(stack().notice());
    clock.advance(1ms); // 15 s
    EXPECT_FALSE(stack().notice());
}

TEST_F(PreviewNoticeTest, ButtonsCloseAndTheActionRunsFirst)
{
    std::vector<std::string> log;
    // Without a delay only a button can close the notice here. The action looks at the stack while
    // it runs, which records whether it came before the hiding.
    stack().showNotice(PreviewNotice { "Code found", std::nullopt, QString("Open Link"), false }, 1, std::nullopt,
        [&] { log.push_back(stack().notice() ? "action while shown" : "action after hide"); });
    auto* action = view()->findChild<QPushButton*>("noticeAction");
    ASSERT_TRUE(action->isVisibleTo(view()));
    EXPECT_EQ(action->text(), "Open Link");
    // click() runs its handlers before it returns, so the log and the notice can be checked at
    // once.
    action->click();
    EXPECT_EQ(log, std::vector<std::string>({ "action while shown" }));
    EXPECT_FALSE(stack().notice());

    // A button without an action only closes; the close button closes.
    stack().showNotice(PreviewNotice { "Saved", std::nullopt, QString("OK"), false }, 1, std::nullopt);
    view()->findChild<QPushButton*>("noticeAction")->click();
    EXPECT_FALSE(stack().notice());
    stack().showNotice(notice("Saved"), 1, std::nullopt);
    view()->findChild<QAbstractButton*>("noticeClose")->click();
    EXPECT_FALSE(stack().notice());
}

TEST_F(PreviewNoticeTest, PlacementBesideTheNewestCardOrInTheCornerOfTheChosenDisplay)
{
    // No card: the corner of the display asked for; unknown or no display: the main one.
    EXPECT_EQ(stack().noticeFrame(QSizeF(292, 70), 2), QRectF(1440 + 1920 - 16 - 292, 16, 292, 70));
    // Display 9 is not in the list, so the first one, 1440 wide, is used: x is 1440 - 16 - 292 =
    // 1132.
    EXPECT_EQ(stack().noticeFrame(QSizeF(292, 70), 9), QRectF(1440 - 16 - 292, 16, 292, 70));
    EXPECT_EQ(stack().noticeFrame(QSizeF(292, 70), std::nullopt), QRectF(1440 - 16 - 292, 16, 292, 70));

    // A visible card on display 1: the notice goes beside it, whatever display it was asked for.
    showCard(1);
    const QRectF card = stack().newestCardFrame()->frame;
    // The card rests at x 1440 - 16 - 240 = 1184, so the notice begins at 1184 - 12 - 292 = 880,
    // level with the card.
    EXPECT_EQ(stack().noticeFrame(QSizeF(292, 70), 2), QRectF(card.x() - 12 - 292, card.y(), 292, 70));

    // The card's display is gone: the corner of the fallback (the asked-for) display.
    screens.list = { PreviewScreen { 2, QRectF(1440, 0, 1920, 1040) } };
    // The list was replaced without change(), so the stack has to look at the screens afresh for
    // each placement.
    EXPECT_EQ(stack().noticeFrame(QSizeF(292, 70), 2), QRectF(1440 + 1920 - 16 - 292, 16, 292, 70));

    // A hidden newest card does not count.
    screens.list = { PreviewScreen { 1, QRectF(0, 0, 1440, 875) } };
    // The card's panel is still the last one made, since asking for a notice frame creates none.
    panels.made.back()->visible = false;
    EXPECT_EQ(stack().noticeFrame(QSizeF(292, 70), 1), QRectF(1440 - 16 - 292, 16, 292, 70));

    // No screen at all.
    screens.list.clear();
    // With no display to measure against, the size is kept and the origin is used.
    EXPECT_EQ(stack().noticeFrame(QSizeF(292, 70), 1), QRectF(0, 0, 292, 70));
}

TEST_F(PreviewNoticeTest, LongDetailIsCutToThreeLinesTitleIsNot)
{
    const QString detail = QString("word ").repeated(200).trimmed();
    const QString title = QString("title ").repeated(40).trimmed();
    stack().showNotice(PreviewNotice { title, detail, std::nullopt, false }, 1, std::nullopt);
    const QString shown = view()->shownDetail();
    // Three lines have two breaks between them; the ellipsis checked next marks that text was cut.
    EXPECT_EQ(shown.count('\n'), 2);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_EQ(view()->findChild<QLabel*>("noticeTitle")->text(), title);
    stack().showNotice(PreviewNotice { "t", QString("short"), std::nullopt, false }, 1, std::nullopt);
    EXPECT_EQ(view()->shownDetail(), "short");
}

TEST_F(PreviewNoticeTest, HidingFadesUnlessReduceMotionAndANewNoticeGetsANewPanel)
{
    stack().showNotice(notice("One"), 1, std::nullopt);
    stack().hideNotice();
    EXPECT_TRUE(panels.made.at(0)->fading);
    stack().showNotice(notice("Two"), 1, std::nullopt);
    // The first panel is still fading and no longer belongs to the stack, so it cannot be reused
    // for the second notice.
    ASSERT_EQ(panels.made.size(), 2u);
    EXPECT_TRUE(panels.made.at(1)->visible);

    // Switched on while the second notice is up: the setting is read when hiding, so the panel
    // goes at once instead of fading.
    screens.reduce = true;
    stack().hideNotice();
    EXPECT_FALSE(panels.made.at(1)->fading);
    EXPECT_FALSE(panels.made.at(1)->visible);
    EXPECT_EQ(panels.made.at(1)->alpha, 1); // never faded in either
}

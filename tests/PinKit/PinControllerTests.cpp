/*
 * Drives a PinController through fake panels and a fake clock, so that each delay ends exactly
 * when a test advances the time. The fixture hands the fake to the controller and keeps a raw
 * pointer to it, then sends in wheel, pointer and menu events and reads the results from both
 * sides: the controller's zoom, opacity and inputs, and the fake's frame, label and visible
 * satellites. The callbacks feed the fixture's counters and log lines. Screen coordinates run
 * upwards, so QRectF::bottom() is a pin's upper edge.
 */
#include "FakePinPanels.h"

#include "PinKit/PinController.h"
#include "Platform/Async/Clock.h"
#include "Platform/Async/FakeClock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Input = PinController::Input;
using Satellite = PinPanels::Satellite;
using Command = PinController::MenuItem::Command;

namespace {

PinStrings strings()
{
    PinStrings s;
    s.copy = QStringLiteral("Copy");
    s.save = QStringLiteral("Save");
    s.showInFinder = QStringLiteral("Show in Finder");
    s.clickThroughNote = QStringLiteral("Clicks pass through");
    s.percent = [](qint64 n) { return QString::number(n) + QStringLiteral(" %"); };
    return s;
}

class PinControllerTest : public ::testing::Test {
protected:
    Async::FakeClock clock;
    // Borrowed from the controller, which owns the panels. It is valid as long as the pin from the
    // latest make() lives, so tests must not keep a copy across a second make().
    FakePinPanels* panels = nullptr;
    std::unique_ptr<PinController> pin;
    QStringList lines;
    // Neither counter nor the log lines are reset by make(). A test that builds a second pin goes
    // on counting from the first one's total.
    int changes = 0;
    int clickThroughChanges = 0;

    // The frame starts at (100, 100) and measures size × zoom, so the panels and the controller
    // agree from the start. The pointer is taken before std::move empties the unique_ptr. The
    // callbacks are set after construction, so nothing the constructor does is counted.
    void make(QSizeF size = QSizeF(200, 100), double zoom = 1, bool locked = false)
    {
        auto owned = std::make_unique<FakePinPanels>(QRectF(QPointF(100, 100), size * zoom));
        panels = owned.get();
        pin = std::make_unique<PinController>(
            QUuid::createUuid(), PinContent {}, size, zoom, 1, locked, strings(), std::move(owned), clock);
        pin->log = [this](const QString& line) { lines << line; };
        pin->onChange = [this] { ++changes; };
        pin->onClickThroughChange = [this] { ++clickThroughChanges; };
    }

    // Without a point the scroll has no pointer to anchor the zoom to.
    void wheel(double delta, std::optional<QPointF> at = std::nullopt)
    {
        pin->scroll({ delta, false, false, at });
    }
};

} // namespace

TEST_F(PinControllerTest, ZoomStopsAtItsLimitsSilently)
{
    make(QSizeF(48, 48));
    // More steps than the range needs, so the result is the limit itself: 24 points on a 48-point
    // side give 0.5.
    for (int i = 0; i < 40; ++i)
        wheel(-1);
    EXPECT_DOUBLE_EQ(pin->zoom(), 0.5);
    EXPECT_EQ(panels->frame().size(), QSizeF(24, 24));

    // At the floor: no label, no input.
    clock.advance(1s);
    // The second that has just passed lets the label of the earlier zooms run out, and clearing
    // the inputs drops their record. What shows up after this comes from the one step at the
    // floor.
    pin->inputs.clear();
    wheel(-1);
    EXPECT_FALSE(panels->isVisible(Satellite::label));
    EXPECT_TRUE(pin->inputs.isEmpty());

    for (int i = 0; i < 100; ++i)
        pin->scroll({ 100, true, false, QPointF(110, 110) });
    EXPECT_DOUBLE_EQ(pin->zoom(), 4);
    EXPECT_EQ(panels->label, QStringLiteral("400 %"));
    // Inertia after the fingers leave does nothing.
    pin->inputs.clear();
    pin->scroll({ -100, true, true, std::nullopt });
    EXPECT_DOUBLE_EQ(pin->zoom(), 4);
    EXPECT_TRUE(pin->inputs.isEmpty());
}

TEST_F(PinControllerTest, ZoomKeepsThePointerOrTheLockedCorner)
{
    make();
    const QPointF centre = panels->frame().center();
    // A wheel step multiplies the zoom by exp(0.1 × delta): 5 gives exp(0.5), about 1.65. With the
    // pointer at the centre, the centre is the point that has to stay.
    wheel(5, centre);
    EXPECT_NEAR(pin->zoom(), std::exp(0.5), 1e-12);
    EXPECT_NEAR(panels->frame().center().x(), centre.x(), 1e-9);
    EXPECT_NEAR(panels->frame().center().y(), centre.y(), 1e-9);
    EXPECT_EQ(pin->inputs, QSet<Input> { Input::scroll }); // a zoom is not a move

    make(QSizeF(200, 100), 1, true);
    // The locked pin gets the same pointer position but has to ignore it: its left edge stays at
    // 100 and its upper edge at 200.
    const double top = panels->frame().bottom(); // maxY in screen space
    wheel(5, centre);
    EXPECT_DOUBLE_EQ(panels->frame().x(), 100);
    EXPECT_NEAR(panels->frame().bottom(), top, 1e-9);
}

TEST_F(PinControllerTest, RecordedInputs)
{
    make();
    pin->makeMenu();
    panels->setFrame(panels->frame().translated(5, 5));
    EXPECT_EQ(pin->inputs, (QSet<Input> { Input::menu, Input::moved }));
    // The menu and the move are both recorded as inputs, yet together they ask for one save.
    EXPECT_EQ(changes, 1);

    // The appear animation, and a zoom during it, record nothing and save nothing; the pin settles at size × zoom.
    make();
    // The new pin starts with no inputs, but the change count still stands at 1 from the first
    // half. That is why the single save after settling brings it to 2.
    pin->show(true);
    ASSERT_TRUE(pin->isAppearing());
    wheel(3);
    clock.advance(90ms);
    clock.advance(140ms);
    EXPECT_FALSE(pin->isAppearing());
    EXPECT_TRUE(pin->inputs.isEmpty());
    EXPECT_EQ(changes, 2); // the zoom, once the pin has settled
    EXPECT_NEAR(panels->frame().width(), 200 * pin->zoom(), 1e-9);
    EXPECT_NEAR(panels->frame().height(), 100 * pin->zoom(), 1e-9);
}

TEST_F(PinControllerTest, MenuFollowsThePinsState)
{
    make();
    auto menu = pin->makeMenu();
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(menu[1].command, Command::save);
    EXPECT_FALSE(menu[5].enabled); // actual size at 100 %
    // Entry 4 holds the opacity choices. The first is full opacity, which a new pin has; the
    // third, chosen below, is 50 %.
    EXPECT_EQ(menu[4].submenu[0].checked, true);

    pin->choose(menu[4].submenu[2]);
    EXPECT_DOUBLE_EQ(pin->opacity(), 0.5);
    EXPECT_DOUBLE_EQ(panels->opacity, 0.5);
    EXPECT_EQ(lines.last(), QStringLiteral("Pin: opacity 50%"));

    pin->setOpacity(0.6); // as restored: no item on
    menu = pin->makeMenu();
    for (const auto& item : menu[4].submenu)
        EXPECT_FALSE(item.checked);

    // The running test program stands in as a saved file that really exists. With it, entry 1
    // changes from saving to showing the file. A menu is a snapshot, so it has to be made again
    // after each change of state.
    pin->content.fileURL = QUrl::fromLocalFile(QCoreApplication::applicationFilePath());
    wheel(2);
    menu = pin->makeMenu();
    EXPECT_EQ(menu[1].command, Command::showInFinder);
    EXPECT_TRUE(menu[5].enabled);
    const QPointF centre = panels->frame().center();
    pin->choose(menu[5]);
    EXPECT_DOUBLE_EQ(pin->zoom(), 1);
    EXPECT_EQ(panels->frame().center(), centre);
}

TEST_F(PinControllerTest, TheNoticeAndTheButtonsStayInsideTheScreensAvailableArea)
{
    make();
    // The pin (100…300 × 100…200, y up) runs past the available area's right and top edges.
    panels->visible = QRectF(0, 0, 250, 180);
    const auto menu = pin->makeMenu();
    pin->choose(menu[7]); // Click Through: the resume button and the notice
    // A satellite's rectangle is put together from the origin it was shown at and its own size.
    // With y running up, topLeft() is the corner with the smallest coordinates, the lower left on
    // screen.
    const QRectF notice(panels->shown.at(Satellite::label), panels->size(Satellite::label));
    const QRectF resume(panels->shown.at(Satellite::resume), panels->size(Satellite::resume));
    EXPECT_TRUE(panels->visible.contains(notice)) << notice.x() << "," << notice.y();
    EXPECT_EQ(notice.topLeft(), QPointF(250 - notice.width(), 140)); // moved in from the right edge only
    // On an unobstructed screen the button's origin is at y = 168, as the next test shows. The
    // pin's upper edge at 200 lies 20 above the area's 180, so the button comes down by 20 to 148.
    EXPECT_EQ(resume.topLeft(), QPointF(100, 148)); // moved down from the corner only
}

TEST_F(PinControllerTest, ClickThroughCycleHoldsTheCloseButton)
{
    make();
    pin->setPointerInPin(true);
    EXPECT_TRUE(panels->isVisible(Satellite::close));

    pin->choose(pin->makeMenu()[7]);
    EXPECT_TRUE(panels->ignoresMouse);
    EXPECT_FALSE(panels->isVisible(Satellite::close));
    EXPECT_EQ(panels->shown.at(Satellite::resume), QPointF(100, 168)); // the top-left corner
    EXPECT_EQ(panels->label, QStringLiteral("Clicks pass through"));
    EXPECT_EQ(clickThroughChanges, 1);
    pin->setClickThrough(true); // already on: nothing
    EXPECT_EQ(clickThroughChanges, 1);

    // Puts the pointer over the pin before the hand is clicked, as it would be in use, since the
    // button sits in the pin's corner.
    panels->pointer = panels->frame().center();
    pin->resumeClicked();
    EXPECT_FALSE(panels->ignoresMouse);
    EXPECT_FALSE(panels->isVisible(Satellite::resume));
    pin->setPointerInPin(true);
    EXPECT_FALSE(panels->isVisible(Satellite::close)); // held back: a double click cannot close the pin
    // The pointer has not moved since, so the end of the hold has to bring up the close button by
    // itself.
    clock.advance(pin->holdDuration);
    EXPECT_TRUE(panels->isVisible(Satellite::close));
    EXPECT_EQ(lines,
        (QStringList { QStringLiteral("Pin: click-through on"), QStringLiteral("Pin: the hand clicked"),
            QStringLiteral("Pin: click-through off") }));

    // Leaving hides the close button after a short delay; coming back in time keeps it.
    pin->setPointerInPin(false);
    clock.advance(100ms);
    pin->setPointerInClose(true);
    clock.advance(1s);
    EXPECT_TRUE(panels->isVisible(Satellite::close));
    // The pointer had already left the pin, so leaving the button too means it is over neither,
    // and the hide delay starts afresh.
    pin->setPointerInClose(false);
    clock.advance(150ms);
    EXPECT_FALSE(panels->isVisible(Satellite::close));
}

/*
 * Drives the selection overlay through a fake host with two displays and checks what it chooses,
 * draws and gives back when it ends. Input enters at a surface in that display's own points, and
 * the effect shows in the overlay's result, its end reason and the last update each surface got.
 * Captures are shown first and activate follows with the windows, while showLive needs no separate
 * activate. An overlay ends once, and its result can be asked for before or after that.
 */
#include "OverlayKit/AreaSelectionOverlay.h"
#include "Platform/Async/Run.h"
#include "Platform/SystemLog/SystemLog.h"

#include <gtest/gtest.h>

#include <memory>

using Overlay = AreaSelectionOverlay;
using Choice = Overlay::Choice;
using Reason = Overlay::EndReason;
using namespace OverlayInputs;

namespace {

// Stands in for a display's window: it keeps flags and the arguments of the last update and draws
// nothing. Taking the key on one surface does not clear the flag on another, so key only tells
// that it was asked for since the last orderOut.
struct FakeSurface final : OverlaySurface {
    quint32 id;
    bool front = false, key = false, live = false, hasImage = false;
    std::function<void(quint32, const OverlayInput&)> onInput;
    std::function<void(Async::Instant)> frameHandler;
    struct Update {
        std::optional<AreaSelection> selection;
        std::optional<QRectF> highlight;
        bool dimsAll, showsLoupe, showsReadout;
    };
    std::optional<Update> last;

    explicit FakeSurface(quint32 id)
        : id(id)
    {
    }
    quint32 displayID() const override { return id; }
    void show(const DisplayCapture&, QSizeF) override { hasImage = true; }
    void showLive(QSizeF, double) override { live = true; }
    void update(const std::optional<AreaSelection>& s, const std::optional<QRectF>& h, bool dimsAll, bool loupe,
        bool readout, bool) override
    {
        last = Update { s, h, dimsAll, loupe, readout };
    }
    void setOnInput(std::function<void(quint32, const OverlayInput&)> f) override { onInput = std::move(f); }
    void setAccessibility(const QString&, const std::optional<QString>&) override { }
    void orderFront() override { front = true; }
    void orderOut() override { front = key = false; }
    void clearContents() override { hasImage = false; }
    void makeKey() override { key = true; }
    void watchFirstFrame(std::function<void(Async::Instant)> h) override { frameHandler = std::move(h); }
    void stopWatchingFrames() override { frameHandler = nullptr; }
    // Plays the user at this display. Without a handler the input is dropped, which lets a test
    // send keys after the overlay has ended.
    void input(const OverlayInput& i)
    {
        if (onInput)
            onInput(id, i);
    }
};

// Two displays side by side: 1 is 800 × 600 points at scale 2 (the main one), 2 is 400 × 300 at scale 1 to its right.
struct FakeHost final : OverlayHost {
    QList<OverlayScreen> list { { 1, { 0, 0, 800, 600 }, 2.0 }, { 2, { 800, 0, 400, 300 }, 1.0 } };
    std::map<quint32, std::unique_ptr<FakeSurface>> surfaces;
    Workspace::FakeWorkspace fakeWorkspace;
    bool compositor = true;
    QList<QPointF> warps;
    int activations = 0;

    QList<OverlayScreen> screens() const override { return list; }
    // Made on first demand and kept by the host, so a test and the overlay share one surface per
    // display, and an empty map proves that the overlay asked for none.
    OverlaySurface* surface(const OverlayScreen& s, const LoupeLayout&, bool) override
    {
        auto& slot = surfaces[s.displayID];
        if (!slot)
            slot = std::make_unique<FakeSurface>(s.displayID);
        return slot.get();
    }
    Workspace::Workspace& workspace() override { return fakeWorkspace; }
    bool hasCompositor() const override { return compositor; }
    int grabs = 0;
    int grabsOverAnOverlay = 0;
    std::optional<DisplayCapture> grab(const OverlayScreen& s) override
    {
        ++grabs;
        for (const auto& [id, surface] : surfaces)
            grabsOverAnOverlay += surface->front ? 1 : 0;
        return DisplayCapture { s.displayID, s.frame, s.scale, QImage(1, 1, QImage::Format_RGB32) };
    }
    void warpCursor(QPointF p) override { warps.append(p); }
    void setCrosshairCursor() override { }
    void activateApp() override { ++activations; }
    void releaseInput() override { }
    // Throws when the overlay has not asked for this display yet, so s1 and s2 are for use after
    // showing.
    FakeSurface& at(quint32 id) { return *surfaces.at(id); }
};

DisplayCapture capture(quint32 id)
{
    if (id == 1)
        return { 1, { 0, 0, 800, 600 }, 2.0, QImage(1600, 1200, QImage::Format_RGB32) };
    return { 2, { 800, 0, 400, 300 }, 1.0, QImage(400, 300, QImage::Format_RGB32) };
}

// A window at (100, 100, 200, 100) global points on display 1 and one on display 2.
WindowPicker windows()
{
    // Process 77 is the fixture's editor. Window 22 starts at x 900 globally, which is 100 on
    // display 2, whose left edge is at 800.
    return WindowPicker(QList<OnScreenWindow> { { 11, { 100, 100, 200, 100 }, 0, 77, 1.0 },
        { 22, { 900, 50, 100, 100 }, 0, 78, 1.0 } });
}

struct Fixture {
    // Declared before the overlay so that it is destroyed after it: the overlay is given a pointer
    // to the host, and one destroyed while running still cancels through it.
    FakeHost host;
    std::unique_ptr<Overlay> overlay;
    Workspace::RunningApplication editor { 77, 0x400001, QStringLiteral("org.example.Editor"), QStringLiteral("editor") };

    explicit Fixture(Overlay::Mode mode, QPointF pointer = { 400, 300 })
    {
        // Set before the overlay is built, because the overlay notes at construction which app was
        // in front, and that app gets the focus back at the end. The default pointer lies on
        // display 1, which makes that one active.
        host.fakeWorkspace.front = editor;
        overlay = std::make_unique<Overlay>(mode, "Select", std::nullopt, pointer, &host);
    }
    void showAll()
    {
        overlay->show(capture(1));
        overlay->show(capture(2));
        overlay->activate(windows());
    }
    FakeSurface& s1() { return host.at(1); }
    FakeSurface& s2() { return host.at(2); }
};

} // namespace

TEST(AreaSelectionOverlay, ChoicesByMode)
{
    struct Case {
        const char* name;
        Overlay::Mode mode;
        std::function<void(Fixture&)> input;
        std::optional<Choice> expected;
        std::optional<Reason> reason; // none: still running
    };
    const auto area = [](QRectF pixels, QRectF global) { return Choice::ofArea({ 1, pixels, global }); };
    const OnScreenWindow window11 { 11, { 100, 100, 200, 100 }, 0, 77, 1.0 };
    const Case cases[] = {
        { "area: drag gives pixels and global points", Overlay::Mode::area,
            [](Fixture& f) {
                // The release point decides, not the last drag. At scale 2 the press is pixel (20,
                // 40) and the release x is 60.25 × 2 = 120.5, which becomes 121, so the width is
                // 121 − 20 = 101 and the height 90 − 40 = 50. The global width is the pixel width
                // divided by the scale, 101 / 2 = 50.5, and not the raw pointer distance of 50.25.
                f.s1().input(Down { { 10, 20 }, false });
                f.s1().input(Dragged { { 60, 45 }, false });
                f.s1().input(Up { { 60.25, 45 }, false });
            },
            area({ 20, 40, 101, 50 }, { 10, 20, 50.5, 25 }), Reason::selected },
        { "area: click over a window picks it", Overlay::Mode::area,
            [](Fixture& f) {
                f.s1().input(Down { { 150, 150 }, false });
                f.s1().input(Up { { 152, 151 }, false });
            },
            Choice::ofWindow(window11), Reason::selected },
        { "area: click on the bare desktop goes on", Overlay::Mode::area,
            [](Fixture& f) {
                f.s1().input(Down { { 700, 500 }, false });
                f.s1().input(Up { { 700, 500 }, false });
            },
            std::nullopt, std::nullopt },
        { "area: a line thinner than a pixel goes on", Overlay::Mode::area,
            [](Fixture& f) {
                // 290 points wide but 0 high: too far for a click, and nothing to capture as an
                // area, so the overlay stays up for another try.
                f.s1().input(Down { { 10, 20 }, false });
                f.s1().input(Up { { 300, 20 }, false });
            },
            std::nullopt, std::nullopt },
        { "area: Return takes the whole active display", Overlay::Mode::area,
            [](Fixture& f) { f.s1().input(KeyDown { OverlayKeys::returnKey, false }); },
            area({ 0, 0, 1600, 1200 }, { 0, 0, 800, 600 }), Reason::selected },
        { "area: keypad Enter on the other display still takes the active one", Overlay::Mode::area,
            [](Fixture& f) { f.s2().input(KeyDown { OverlayKeys::keypadEnter, false }); },
            area({ 0, 0, 1600, 1200 }, { 0, 0, 800, 600 }), Reason::selected },
        { "record: click on the bare desktop picks the display", Overlay::Mode::record,
            [](Fixture& f) {
                f.s2().input(Down { { 300, 250 }, false });
                f.s2().input(Up { { 300, 250 }, false });
            },
            Choice::ofDisplay(2), Reason::selected },
        { "record: Return picks the display", Overlay::Mode::record,
            [](Fixture& f) { f.s1().input(KeyDown { OverlayKeys::returnKey, false }); }, Choice::ofDisplay(1),
            Reason::selected },
        { "window: press, drag and release over another window picks that one", Overlay::Mode::window,
            [](Fixture& f) {
                // In window mode the press does not tie the drag to its display. The release at
                // (150, 100) on display 2 is (950, 100) globally, inside window 22.
                f.s1().input(Down { { 150, 150 }, false });
                f.s1().input(Dragged { { 600, 300 }, false });
                f.s2().input(Dragged { { 150, 100 }, false });
                f.s2().input(Up { { 150, 100 }, false });
            },
            Choice::ofWindow({ 22, { 900, 50, 100, 100 }, 0, 78, 1.0 }), Reason::selected },
        { "window: Return, Space and arrows do nothing; release on the desktop neither", Overlay::Mode::window,
            [](Fixture& f) {
                f.s1().input(KeyDown { OverlayKeys::returnKey, false });
                f.s1().input(KeyDown { OverlayKeys::space, false });
                f.s1().input(KeyDown { OverlayKeys::left, false });
                f.s1().input(Up { { 700, 500 }, false });
            },
            std::nullopt, std::nullopt },
        { "Escape ends with no choice", Overlay::Mode::window,
            [](Fixture& f) { f.s2().input(KeyDown { OverlayKeys::escape, false }); }, std::nullopt, Reason::escape },
    };
    for (const Case& c : cases) {
        Fixture f(c.mode);
        f.showAll();
        c.input(f);
        EXPECT_EQ(f.overlay->endReason(), c.reason) << c.name;
        // A case without a reason is still running and has no result to wait for, so only its
        // surfaces are looked at.
        if (c.reason) {
            EXPECT_EQ(Async::waitFor(f.overlay->result()), c.expected) << c.name;
            EXPECT_FALSE(f.s1().front || f.s2().front || f.s1().hasImage || f.s1().onInput) << c.name;
        } else {
            EXPECT_TRUE(f.s1().front && f.s2().front) << c.name;
        }
    }
}

TEST(AreaSelectionOverlay, FocusReturn)
{
    struct Case {
        const char* name;
        bool keepsFocus;
        std::function<void(Fixture&)> end;
        bool givesBack;
    };
    // Focus goes back after a choice, Escape, a cancel or a change of displays. It stays where it
    // is when our app lost the front or the space changed, since the user may already be
    // elsewhere. The keep setting holds for a finished area choice only: Escape with the same
    // setting still gives the focus back.
    const Case cases[] = {
        { "area choice", false, [](Fixture& f) { f.s1().input(KeyDown { OverlayKeys::returnKey, false }); }, true },
        { "area choice keeping the focus", true,
            [](Fixture& f) { f.s1().input(KeyDown { OverlayKeys::returnKey, false }); }, false },
        { "Escape while keeping the focus after an area", true,
            [](Fixture& f) { f.s1().input(KeyDown { OverlayKeys::escape, false }); }, true },
        { "cancel", false, [](Fixture& f) { f.overlay->cancel(); }, true },
        { "displays changed", false, [](Fixture& f) { Q_EMIT f.host.displaysChanged(); }, true },
        { "resigned active", false, [](Fixture& f) { Q_EMIT f.host.resignedActive(); }, false },
        { "space changed", false, [](Fixture& f) { Q_EMIT f.host.spaceChanged(); }, false },
    };
    for (const Case& c : cases) {
        Fixture f(Overlay::Mode::area);
        f.overlay->setKeepsFocusAfterAreaSelection(c.keepsFocus);
        f.showAll();
        c.end(f);
        EXPECT_TRUE(f.overlay->hasEnded()) << c.name;
        EXPECT_EQ(f.host.fakeWorkspace.activations.size(), c.givesBack ? 1 : 0) << c.name;
    }

    // Our own app in front, a terminated app, and a failing request never give the focus back; the failure is logged.
    SystemLog::ScopedCapture log;
    Fixture own(Overlay::Mode::area);
    own.host.fakeWorkspace.front->processID = own.host.fakeWorkspace.ownPID;
    // Built anew because the fixture's overlay has already noted the editor. The new overlay is
    // constructed before the assignment destroys the old one, whose cancelling asks for the
    // editor. That request is cleared next, so only the new overlay's behaviour is counted.
    own.overlay = std::make_unique<Overlay>(Overlay::Mode::area, "Select", std::nullopt, QPointF(1, 1), &own.host);
    own.host.fakeWorkspace.activations.clear(); // the replaced overlay, cancelled as it went
    Fixture gone(Overlay::Mode::area);
    gone.host.fakeWorkspace.terminatedProcesses.append(77);
    Fixture failing(Overlay::Mode::area);
    failing.host.fakeWorkspace.activationFails = true;
    for (Fixture* f : { &own, &gone, &failing }) {
        f->host.fakeWorkspace.front = std::nullopt; // what is in front now does not matter
        f->overlay->cancel();
        EXPECT_TRUE(f->host.fakeWorkspace.activations.isEmpty());
    }
    EXPECT_EQ(log.sink().messages("capture"), QStringList { "Couldn't give the focus back to org.example.Editor" });
}

TEST(AreaSelectionOverlay, TwoWaitersGetTheSameAnswerAndEndingHappensOnce)
{
    Fixture f(Overlay::Mode::record);
    f.showAll();
    // The outer optional tells whether the waiter was answered at all, the inner one what the
    // answer was, as an ended overlay may have no choice.
    std::optional<std::optional<Choice>> first, second;
    // Named and kept until both tasks are done: the coroutines reach f through the lambda object,
    // which is not copied into their frames. Calling a temporary lambda instead would leave them
    // with a dangling reference.
    auto wait = [&](std::optional<std::optional<Choice>>& into) -> QCoro::Task<> {
        into = co_await f.overlay->result();
    };
    auto a = wait(first);
    auto b = wait(second);
    EXPECT_FALSE(first || second);
    f.s2().input(KeyDown { OverlayKeys::returnKey, false }); // the active display is the pointer's, 1
    Async::waitFor(std::move(a));
    Async::waitFor(std::move(b));
    EXPECT_EQ(first, std::optional<Choice>(Choice::ofDisplay(1)));
    EXPECT_EQ(second, first);

    f.overlay->cancel();
    f.s1().input(KeyDown { OverlayKeys::escape, false });
    // The first ending stands: neither cancel nor Escape replaces the reason or the choice, and
    // the focus request below stays at one.
    EXPECT_EQ(f.overlay->endReason(), Reason::selected);
    EXPECT_EQ(Async::waitFor(f.overlay->result()), Choice::ofDisplay(1));
    EXPECT_EQ(f.host.fakeWorkspace.activations.size(), 1);
}

TEST(AreaSelectionOverlay, CancelBeforeShowAndActivationWithNothingShown)
{
    Fixture f(Overlay::Mode::area);
    f.overlay->cancel();
    // A cancelled overlay must stay down when captures arrive late: no surface may even be asked
    // for.
    f.overlay->show(capture(1));
    f.overlay->activate(windows());
    EXPECT_TRUE(f.host.surfaces.empty());
    EXPECT_EQ(f.overlay->endReason(), Reason::cancelled);
    EXPECT_EQ(Async::waitFor(f.overlay->result()), std::nullopt);

    // Activation with nothing shown ends at once and sets nothing else up.
    Fixture g(Overlay::Mode::area);
    g.overlay->activate(windows());
    EXPECT_EQ(g.overlay->endReason(), Reason::cancelled);
    EXPECT_FALSE(g.overlay->isArmed());
    EXPECT_EQ(g.host.activations, 0);
    Q_EMIT g.host.spaceChanged();
    EXPECT_EQ(g.overlay->endReason(), Reason::cancelled);
}

TEST(AreaSelectionOverlay, ShowingAndRendering)
{
    SystemLog::ScopedCapture log;
    Fixture f(Overlay::Mode::area, { 900, 100 }); // the pointer on display 2
    ASSERT_EQ(f.overlay->pointerDisplayID(), 2u);
    f.overlay->show(capture(2));
    ASSERT_TRUE(f.s2().frameHandler) << "the pointer display watches its first frame";
    std::optional<Async::Instant> firstFrame;
    f.overlay->setOnFirstFrame([&](Async::Instant at) { firstFrame = at; });
    f.s2().frameHandler(Async::Instant { std::chrono::seconds(5) });
    EXPECT_EQ(firstFrame, Async::Instant { std::chrono::seconds(5) });
    f.overlay->show(DisplayCapture { 9, { 5000, 0, 10, 10 }, 1.0, QImage(10, 10, QImage::Format_RGB32) });
    EXPECT_EQ(log.sink().messages("capture"), QStringList { "No screen for display 9; left out of the overlay" });
    f.overlay->show(capture(1));
    EXPECT_FALSE(f.s1().frameHandler);
    EXPECT_EQ(f.overlay->activeID(), 2u);
    EXPECT_EQ(f.overlay->selection()->pointer, PixelPoint({ 100, 100 }));
    f.overlay->activate(windows());
    EXPECT_TRUE(f.s2().key);
    EXPECT_EQ(f.overlay->hovered()->id, 22u) << "the window under the pointer at activation";
    EXPECT_EQ(f.host.activations, 1);

    // Moving onto the other display moves the selection there and drops the square state.
    f.s2().input(Shift { true });
    EXPECT_TRUE(f.overlay->selection()->keepsSquare);
    f.s1().input(Moved { { 150, 150 }, false });
    EXPECT_EQ(f.overlay->activeID(), 1u);
    EXPECT_FALSE(f.overlay->selection()->keepsSquare);
    EXPECT_TRUE(f.s1().key);
    ASSERT_TRUE(f.s1().last->highlight);
    EXPECT_EQ(*f.s1().last->highlight, QRectF(100, 100, 200, 100));
    // The window's global x of 100 less display 2's origin of 800 gives −700: the highlight is
    // passed in each display's own points even where it lies wholly outside.
    EXPECT_EQ(*f.s2().last->highlight, QRectF(-700, 100, 200, 100)) << "each view clips it itself";

    // While an area is dragged on display 1, display 2 is dimmed whole and no window is highlighted.
    f.s1().input(Down { { 150, 150 }, false });
    f.s1().input(Dragged { { 250, 200 }, false });
    f.s2().input(Dragged { { 10, 10 }, false }); // ignored: the drag belongs to display 1
    // Counted in pixels at scale 2: the drag from (150, 150) to (250, 200) in points starts at
    // (300, 300) and measures 200 by 100.
    EXPECT_EQ(f.overlay->selection()->rect(), QRectF(300, 300, 200, 100));
    EXPECT_TRUE(f.s2().last->dimsAll);
    EXPECT_FALSE(f.s2().last->selection);
    EXPECT_FALSE(f.s1().last->highlight || f.s2().last->highlight);
    EXPECT_TRUE(f.s1().last->showsLoupe && f.s1().last->showsReadout);

    // Arrows move the pointer and the real cursor; with Space held they move the area, clamped to the display.
    f.s1().input(KeyDown { OverlayKeys::right, true });
    // With the key's second value true, one press moves 10 pixels, from (500, 400) to (510, 400).
    // The cursor is warped in points, so that is 510 / 2 = 255 and 400 / 2 = 200.
    EXPECT_EQ(f.overlay->selection()->pointer, PixelPoint({ 510, 400 }));
    EXPECT_EQ(f.host.warps.last(), QPointF(255, 200));
    f.s1().input(KeyDown { OverlayKeys::space, false });
    // 200 steps of 10 pixels would go 2000 up while only 300 are free, so the area must stop at 0.
    // It keeps its size, which is 210 wide since the arrow before widened it from 200.
    for (int i = 0; i < 200; ++i)
        f.s1().input(KeyDown { OverlayKeys::up, true });
    EXPECT_EQ(f.overlay->selection()->rect(), QRectF(300, 0, 210, 100));
    f.s1().input(KeyUp { OverlayKeys::space });
    EXPECT_FALSE(f.overlay->selection()->isMoving);
}

TEST(AreaSelectionOverlay, LiveRecordHighlightsTheDisplayAndFallsBackWithoutCompositor)
{
    for (const bool compositor : { true, false }) {
        SystemLog::ScopedCapture log;
        Fixture f(Overlay::Mode::record, { 1000, 100 });
        f.host.compositor = compositor;
        // Live mode arms the overlay without a call to activate. With no windows to pick, the
        // active display becomes the target.
        f.overlay->showLive(WindowPicker {});
        EXPECT_TRUE(f.overlay->isArmed());
        // With a compositor the surfaces go live and take no still. Without one they fall back to
        // stills, and a single line is logged.
        EXPECT_EQ(f.s1().live, compositor);
        EXPECT_EQ(f.s1().hasImage, !compositor);
        EXPECT_EQ(log.sink().messages("capture").size(), compositor ? 0 : 1);
        EXPECT_EQ(f.overlay->activeID(), 2u);
        EXPECT_EQ(*f.s2().last->highlight, QRectF(0, 0, 400, 300)) << "the active display is highlighted whole";
        EXPECT_FALSE(f.s1().last->highlight);
        EXPECT_FALSE(f.s2().last->showsLoupe);
        f.s2().input(Down { { 10, 10 }, false });
        f.s2().input(Dragged { { 110, 60 }, false });
        f.s2().input(Up { { 110, 60 }, false });
        // At scale 1 pixels equal the display's points, and the global rectangle is moved right by
        // the origin, 10 + 800 = 810.
        EXPECT_EQ(Async::waitFor(f.overlay->result()),
            Choice::ofArea({ 2, { 10, 10, 100, 50 }, { 810, 10, 100, 50 } }));
    }
}

TEST(AreaSelectionOverlay, EndReasonRawValues)
{
    EXPECT_EQ(Overlay::rawValue(Reason::resignedActive), "resignedActive");
    EXPECT_EQ(Overlay::rawValue(Reason::displaysChanged), "displaysChanged");
    EXPECT_EQ(Overlay::rawValue(Reason::spaceChanged), "spaceChanged");
}

TEST(AreaSelectionOverlay, ItsOwnShortcutPressedAgainCancelsIt)
{
    // Ctrl+Alt+S: the key the logic calls S (0x01) with Control and Option.
    const Input::Shortcut own(0x01, 0x40000 | 0x80000);
    // Arrives as an unknown overlay key, so it can only be matched by its key code and modifiers.
    const KeyDown ownKey { OverlayKeys::unknown, false, 0x01, 0x40000 | 0x80000 };
    const KeyDown otherModifiers { OverlayKeys::unknown, false, 0x01, 0x40000 };
    {
        Fixture f(Overlay::Mode::record);
        f.overlay->setCancelShortcut(own);
        f.showAll();
        f.s2().input(otherModifiers);
        EXPECT_EQ(f.overlay->endReason(), std::nullopt);
        f.s2().input(ownKey);
        EXPECT_EQ(f.overlay->endReason(), Reason::cancelled);
        EXPECT_EQ(Async::waitFor(f.overlay->result()), std::nullopt);
    }
    {
        Fixture f(Overlay::Mode::record);
        f.showAll();
        f.s1().input(ownKey);
        EXPECT_EQ(f.overlay->endReason(), std::nullopt) << "no shortcut given";
    }
}

TEST(AreaSelectionOverlay, WithoutACompositorEveryStillIsTakenBeforeAnyOverlayShows)
{
    // Overlapping displays: an overlay up on the first would stand in the second's still.
    Fixture f(Overlay::Mode::record);
    f.host.compositor = false;
    f.host.list[1].frame = QRectF(600, 0, 400, 300);
    f.overlay->showLive(windows());
    EXPECT_EQ(f.host.grabs, 2);
    // Holds only if both grabs finish before the first surface is ordered to the front. Showing
    // each display right after its own grab would fail here.
    EXPECT_EQ(f.host.grabsOverAnOverlay, 0);
    EXPECT_TRUE(f.s1().hasImage && f.s2().hasImage);
}

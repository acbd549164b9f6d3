// The history panel's controller over a real history: selection rules, keys, choosing, deleting, the preview.
#include "HistoryFixture.h"

#include "App/Clipboard/HistoryGeometry.h"
#include "App/Clipboard/HistoryPanel.h"
#include "ClipboardKit/PasteKeystroke.h"
#include "Platform/Input/KeyTable.h"
#include "Platform/Screen/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {

// Returned as a temporary, so the event is built directly in the caller's variable and is not
// copied.
QKeyEvent key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
{
    return QKeyEvent(QEvent::KeyPress, qtKey, modifiers, text);
}

// Hands the event straight to the controller, without focus or the event loop, and returns whether
// the controller consumed it. Nothing else runs during the call, so searches and pastes it starts
// may still be pending afterwards.
bool press(HistoryPanelController& controller, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
    const QString& text = QString())
{
    QKeyEvent event = key(qtKey, modifiers, text);
    return controller.handleKey(&event);
}

} // namespace

using HistoryPanelControllerTest = HistoryFixture;

TEST_F(HistoryPanelControllerTest, opensWithAFreshSearchAndKeepsThePlaceOnNewCopies)
{
    // The first opening is on an empty history, where there is no row to select.
    open();
    EXPECT_TRUE(controller->isOpen());
    EXPECT_TRUE(controller->results().isEmpty());
    EXPECT_FALSE(controller->selection().has_value());
    EXPECT_TRUE(logged(QStringLiteral("History panel: opened at the saved position, 0 entries; key ")));
    controller->close(QStringLiteral("Esc"));

    for (const char* text : { "alpha", "bravo", "charlie" })
        copy(QString::fromLatin1(text));
    // Set while the panel is closed, to show that the next opening clears both the query and the
    // filter.
    controller->setQuery(QStringLiteral("zzz"));
    controller->setFilter(ClipboardFilter::images);
    open();
    EXPECT_EQ(controller->query(), QString());
    EXPECT_EQ(controller->filter(), ClipboardFilter::all);
    // The newest entry comes first. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(titles(), (QStringList { "charlie", "bravo", "alpha" }));
    EXPECT_EQ(selectedText(), QStringLiteral("charlie"));

    // Down twice selects "alpha"; a new copy while open keeps it selected.
    EXPECT_TRUE(press(*controller, Qt::Key_Down));
    EXPECT_TRUE(press(*controller, Qt::Key_Down));
    EXPECT_EQ(selectedText(), QStringLiteral("alpha"));
    // The new entry goes in at the top, so alpha moves from the third row to the fourth. The
    // selection has to follow the entry and not the row number.
    copy(QStringLiteral("delta"));
    // The copy helper waits for the history only; the controller takes up the new entry later.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return controller->results().size() == 4; }));
    settle();
    EXPECT_EQ(selectedText(), QStringLiteral("alpha"));

    // Down at the last result keeps it but still counts as a keyboard move; Up then Home.
    const int moves = controller->keyboardMoves();
    // The key is consumed even though the selection cannot move any further.
    EXPECT_TRUE(press(*controller, Qt::Key_Down));
    EXPECT_EQ(selectedText(), QStringLiteral("alpha"));
    EXPECT_EQ(controller->keyboardMoves(), moves + 1);

    // A search selects its first result again; typing letters is not consumed and counts as typed keys.
    EXPECT_FALSE(press(*controller, Qt::Key_B, Qt::NoModifier, QStringLiteral("b")));
    // The three Down presses since the opening are not counted, only the letter is.
    EXPECT_EQ(controller->typedKeys(), 1);
    // The key press above did not change the query, so the test sets it itself. All four texts
    // contain an a, so the list stays complete and the selection jumps from alpha at the end to
    // delta at the top.
    controller->setQuery(QStringLiteral("a"));
    settle();
    EXPECT_EQ(selectedText(), QStringLiteral("delta"));
}

TEST_F(HistoryPanelControllerTest, anOpeningShowsEveryEntryAtOnce)
{
    for (const char* text : { "alpha", "bravo", "charlie" })
        copy(QString::fromLatin1(text));
    // Nothing runs between the opening and these reads: the rows are there without a search, and a key acts on them.
    controller->show();
    EXPECT_EQ(titles(), (QStringList { "charlie", "bravo", "alpha" }));
    EXPECT_EQ(selectedText(), QStringLiteral("charlie"));
    EXPECT_TRUE(press(*controller, Qt::Key_Down));
    EXPECT_EQ(selectedText(), QStringLiteral("bravo"));
    controller->close(QStringLiteral("Esc"));

    // Reopened after a copy and a search that was still running at the close: the new copy is there at once, and
    // the old search, when it comes back, changes nothing.
    controller->show();
    // Starts a search and closes before any event is processed, so its result can only arrive
    // later.
    controller->setQuery(QStringLiteral("alpha"));
    controller->close(QStringLiteral("Esc"));
    copy(QStringLiteral("delta"));
    controller->show();
    EXPECT_EQ(titles(), (QStringList { "delta", "charlie", "bravo", "alpha" }));
    // Gives the late search time to come in. Had it been applied, only alpha would be left in the
    // list.
    settle();
    EXPECT_EQ(titles(), (QStringList { "delta", "charlie", "bravo", "alpha" }));
    EXPECT_EQ(selectedText(), QStringLiteral("delta"));
}

TEST_F(HistoryPanelControllerTest, deletingSelectsTheSamePositionOrTheNewLast)
{
    for (const char* text : { "one", "two", "three", "four" })
        copy(QString::fromLatin1(text));
    open();
    ASSERT_EQ(titles(), (QStringList { "four", "three", "two", "one" }));
    EXPECT_TRUE(press(*controller, Qt::Key_Down));
    EXPECT_EQ(selectedText(), QStringLiteral("three"));
    // Deletes the second row of four, three two one. The second row is then two, which is why it
    // becomes the selection.
    EXPECT_TRUE(press(*controller, Qt::Key_Backspace, Qt::AltModifier));
    // The key only starts the deletion; the shorter list arrives later, and the selection is
    // stable once the controller has settled.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return controller->results().size() == 3; }));
    settle();
    EXPECT_EQ(selectedText(), QStringLiteral("two"));
    EXPECT_TRUE(logged(QStringLiteral("History panel: deleted an entry (text)")));

    EXPECT_TRUE(press(*controller, Qt::Key_Down, Qt::ControlModifier));
    EXPECT_EQ(selectedText(), QStringLiteral("one"));
    // The last of three rows goes, so its position no longer exists and the selection falls back
    // to the new last row.
    EXPECT_TRUE(press(*controller, Qt::Key_Backspace, Qt::AltModifier));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return controller->results().size() == 2; }));
    settle();
    EXPECT_EQ(selectedText(), QStringLiteral("two"));
}

TEST_F(HistoryPanelControllerTest, escapeHidesThePreviewThenCloses)
{
    copy(QStringLiteral("some text"));
    open();
    // The preview counts as shown at once, while its content is loaded afterwards; hence the check
    // first and the wait after it.
    EXPECT_TRUE(press(*controller, Qt::Key_Y, Qt::ControlModifier, QStringLiteral("y")));
    EXPECT_TRUE(controller->isPreviewShown());
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return controller->preview().has_value(); }));
    EXPECT_EQ(controller->preview()->kind(), ClipboardPreviewContent::Case::text);
    EXPECT_TRUE(logged(QStringLiteral("History panel: preview shown (text)")));

    // The first Escape belongs to the preview: it drops the flag and the content but leaves the
    // panel open. Only the second one closes the panel.
    EXPECT_TRUE(press(*controller, Qt::Key_Escape));
    EXPECT_FALSE(controller->isPreviewShown());
    EXPECT_FALSE(controller->preview().has_value());
    EXPECT_TRUE(controller->isOpen());
    EXPECT_TRUE(press(*controller, Qt::Key_Escape));
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(logged(QStringLiteral("History panel: closed (Esc) after ")));
    // Ctrl+Y carried the text y, yet it does not count as typed in the search.
    EXPECT_TRUE(logged(QStringLiteral(" s, 0 key(s) typed in the search")));
    // The panel's own Escape does nothing and the hidden panel stays hidden.
    EXPECT_FALSE(controller->panel()->isVisible());
}

TEST_F(HistoryPanelControllerTest, thePreviewIsPlacedAgainWheneverThePanelMovesOrIsResized)
{
    copy(QStringLiteral("some text"));
    open();
    HistoryPanel* panel = controller->panel();
    // A known starting frame, so that the first frame in the loop below is a real move.
    panel->setGeometry(100, 100, 420, 480);
    ASSERT_TRUE(press(*controller, Qt::Key_Y, Qt::ControlModifier, QStringLiteral("y")));
    QWidget* preview = controller->previewPanel();
    // The window appears some time after the key, so its geometry means nothing before this.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return preview && preview->isVisible(); }));
    // Beside the panel as the geometry rule has it for the panel's frame of the moment.
    auto besidePanel = [&]() {
        // The placement rule works with y pointing up and Qt's windows with y pointing down, so
        // the frame is converted on the way in and the result on the way out. The preview's
        // present size goes in, so this checks where it is placed and not how large it is.
        const QRectF frame = Screen::ScreenCoordinates::toScreenSpace(QRectF(panel->geometry()));
        return Screen::ScreenCoordinates::fromScreenSpace(HistoryGeometry::placePreview(frame, QSizeF(preview->size()),
                                                              HistoryGeometry::currentScreens(),
                                                              HistoryGeometry::currentMainScreen()))
            .toRect();
    };
    EXPECT_EQ(preview->geometry(), besidePanel());
    // The first frame only moves the panel, the second only resizes it and the third only moves it
    // again, so each kind of change is tested alone.
    for (const QRect& frame : { QRect(160, 140, 420, 480), QRect(160, 140, 360, 300), QRect(20, 60, 360, 300) }) {
        panel->setGeometry(frame);
        // Delivers pending move and resize events before the preview's place is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(preview->geometry(), besidePanel()) << frame.x() << "," << frame.y() << " " << frame.width();
    }
    // A hidden preview stays where it was.
    press(*controller, Qt::Key_Escape);
    const QRect hidden = preview->geometry();
    // With the preview hidden by Escape, the panel's move must not drag it along.
    panel->move(200, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview->geometry(), hidden);
}

TEST_F(HistoryPanelControllerTest, choosingCopiesPastesOrBeeps)
{
    copy(QStringLiteral("first"));
    copy(QStringLiteral("second"));
    open();

    // Ctrl+number out of range: a beep, the panel stays open.
    EXPECT_TRUE(press(*controller, Qt::Key_5, Qt::ControlModifier, QStringLiteral("5")));
    // There are only two entries, so the fifth does not exist. The key is still consumed, so it
    // does not reach the search field as a digit.
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(controller->isOpen());
    EXPECT_TRUE(logged(QStringLiteral("History panel: chose nothing: no entry selected")));

    // Ctrl+2 pastes the second result: copied back, then the keystroke.
    EXPECT_TRUE(press(*controller, Qt::Key_2, Qt::ControlModifier, QStringLiteral("2")));
    EXPECT_FALSE(controller->isOpen());
    // The panel closes within the key press but the paste follows later, so it has to be waited
    // for.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return pastes == 1; }));
    // The newest entry is number one, so number two is the text copied first.
    EXPECT_EQ(pasteboard.readString(), QStringLiteral("first"));
    EXPECT_TRUE(logged(QStringLiteral("History panel: pasted an entry (text) into ")));
    EXPECT_TRUE(logged(QStringLiteral("History panel: closed (an entry was chosen)")));

    // Copy only: no keystroke.
    open();
    controller->choose(controller->selectedResult(), HistoryChoice::copy);
    // No callback reports a plain copy, so the log line is the sign that it is done; the paste
    // count is read only after it.
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return logged(QStringLiteral("copied an entry (text)")); }));
    EXPECT_EQ(pastes, 1);

    // Without the permission to paste: copied, not pasted, asked once for all time.
    allowed = false;
    // Two rounds, because a single one could not show that the question is not repeated.
    for (int i = 0; i < 2; ++i) {
        open();
        EXPECT_FALSE(controller->canPaste());
        controller->choose(controller->selectedResult(), HistoryChoice::pastePlainText);
        // The line of the first round is still in the log during the second, so the wait is for
        // the count to reach the round's number and not just for the line to be there.
        ASSERT_TRUE(TestEnvironment::waitUntil([&, i]() {
            return loggedCount(QStringLiteral("copied an entry (text, as plain text); not pasted")) == i + 1;
        }));
    }
    EXPECT_EQ(permissionRequests, 1);
    // The stored flag marks that the question was asked, and it lives in the defaults and not in
    // the panel.
    EXPECT_EQ(defaults->boolean(QStringLiteral("historyAskedForPastePermission")), true);
    EXPECT_EQ(pastes, 1);
}

TEST_F(HistoryPanelControllerTest, keysFasterThanTheSearchActOnWhatWasTyped)
{
    for (const char* text : { "alpha one", "bravo two", "charlie three" })
        copy(QString::fromLatin1(text));
    // No event is processed between the typing and Return here, so no search can have landed in between.
    open();
    controller->setQuery(QStringLiteral("alpha"));
    // The list still holds all three entries, with charlie three selected. Acting at once would
    // paste that one, so the key has to wait for the search.
    EXPECT_TRUE(press(*controller, Qt::Key_Return));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return pastes == 1; }));
    EXPECT_EQ(pasteboard.readString(), QStringLiteral("alpha one"));

    // Moves wait too, in order, and so does a filter change between them.
    open();
    // Both charlie three and bravo two contain a t. The newer one is selected first, and the
    // waiting Down then moves to bravo two before Return pastes it.
    controller->setQuery(QStringLiteral("t"));
    EXPECT_TRUE(press(*controller, Qt::Key_Down));
    EXPECT_TRUE(press(*controller, Qt::Key_Return));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return pastes == 2; }));
    EXPECT_EQ(pasteboard.readString(), QStringLiteral("bravo two"));

    open();
    controller->setQuery(QStringLiteral("o"));
    // Tab changes the filter from all to text, which needs a search of its own, and the Down after
    // it has to apply to that result. Of the two texts with an o, it moves from bravo two to alpha
    // one.
    EXPECT_TRUE(press(*controller, Qt::Key_Tab));
    EXPECT_TRUE(press(*controller, Qt::Key_Down));
    settle();
    EXPECT_EQ(controller->filter(), ClipboardFilter::text);
    EXPECT_EQ(titles(), (QStringList { "bravo two", "alpha one" }));
    EXPECT_EQ(selectedText(), QStringLiteral("alpha one"));

    // A word that matches nothing: Return beeps once its search is in and the panel stays; Escape closes it.
    controller->setQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(press(*controller, Qt::Key_Return));
    // Escape queues behind Return. If it overtook it, the panel would close without the beep
    // counted below.
    EXPECT_TRUE(press(*controller, Qt::Key_Escape));
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return !controller->isOpen(); }));
    EXPECT_EQ(beeps, 1);
    // Still the two pastes from before: Return with no match must not fall back on an older
    // selection.
    EXPECT_EQ(pastes, 2);
}

TEST_F(HistoryPanelControllerTest, filterCyclesBothWays)
{
    open();
    // Qt reports Shift+Tab as a key of its own, Backtab. Going back from all wraps round to files,
    // and one step forward wraps to all again.
    EXPECT_TRUE(press(*controller, Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(controller->filter(), ClipboardFilter::files);
    EXPECT_TRUE(press(*controller, Qt::Key_Tab));
    EXPECT_EQ(controller->filter(), ClipboardFilter::all);
    EXPECT_TRUE(press(*controller, Qt::Key_Tab));
    EXPECT_EQ(controller->filter(), ClipboardFilter::text);
}

TEST_F(HistoryPanelControllerTest, hoverSelectsOnlyWhenThePointerMoved)
{
    copy(QStringLiteral("older"));
    copy(QStringLiteral("newer"));
    open();
    // Row 1 is the second one, which holds the older copy.
    const QUuid older = controller->results().at(1).entry.id;
    // Right after opening, a still pointer over a row selects nothing.
    controller->hover(older);
    EXPECT_EQ(selectedText(), QStringLiteral("newer"));
    // The controller asks for the pointer through the fixture's callback, so assigning the member
    // is enough to move the mouse.
    pointer = QPointF(20, 40);
    const int moves = controller->keyboardMoves();
    controller->hover(older);
    EXPECT_EQ(selectedText(), QStringLiteral("older"));
    // A selection made by the mouse is not a keyboard move, so the counter stays where it was.
    EXPECT_EQ(controller->keyboardMoves(), moves);
}

TEST_F(HistoryPanelControllerTest, shortcutAndLostFocusClose)
{
    open();
    controller->close(QString::fromLatin1(HistoryPanelController::closeReasonShortcut));
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(logged(QStringLiteral("closed (the shortcut)")));
    // A second close does nothing.
    controller->close(QStringLiteral("again"));
    // Closing a closed panel leaves no line in the log either, so each opening has one reason for
    // its end.
    EXPECT_FALSE(logged(QStringLiteral("closed (again)")));
    open();
    // Calls the panel's handler directly, so the test does not depend on a window manager passing
    // the focus to another window.
    controller->panel()->onResignKey();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(logged(QStringLiteral("closed (another window took the keyboard)")));
}

TEST_F(HistoryPanelControllerTest, aDragSavesTheFrameOnceItRestsAndClosingSavesAtOnce)
{
    open();
    // The name the fixture gave its controller, which is also the key its frame is stored under.
    const QString key = QStringLiteral("ClipboardHistoryPanel");
    int writes = 0;
    QObject::connect(defaults.get(), &Defaults::UserDefaults::changed, [&](const QString& changed) {
        // The signal reports every changed key; only this one is counted.
        writes += changed == key;
    });
    HistoryPanel* panel = controller->panel();
    const QPoint start = panel->pos();
    for (int step = 1; step <= 20; ++step) {
        panel->move(start + QPoint(step * 3, step * 2));
        // Delivers each move on its own, so the controller sees twenty steps as in a real drag and
        // not only the last position.
        QCoreApplication::processEvents();
    }
    // The write comes some time after the last move, so the test waits for the first one.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return writes > 0; }));
    EXPECT_LE(writes, 2) << "one write for the whole drag, not one per move";
    const std::optional<QString> rested = defaults->string(key);

    panel->move(start);
    // The controller has seen the move back, but no time is left for the delayed write; the close
    // has to save it.
    QCoreApplication::processEvents();
    controller->close(QStringLiteral("test"));
    EXPECT_NE(defaults->string(key), rested) << "the last move is saved by the close";
    // A second controller on the same key and defaults stands for the next start of the app. It
    // gets its own paste answer, because the fixture's callbacks belong to the first controller.
    HistoryPanelController reopened(*history, *diagnostics, key, *defaults);
    reopened.pasteAllowed = []() { return false; };
    reopened.show();
    // Only the saved last move can put the new panel here; the frame saved during the rest was 60
    // points to the right and 40 further down.
    EXPECT_EQ(reopened.panel()->pos(), start);
    reopened.close(QStringLiteral("test"));
}

TEST_F(HistoryPanelControllerTest, aSavedFrameOffEveryScreenOpensOnScreen)
{
    // Four kinds of bad value: a place far outside every screen, text that is no frame at all, a
    // negative width with a height that is not a number, and a finite number far too large for an
    // integer coordinate.
    for (const char* saved : { "90000 90000 420 480", "damaged", "10 10 -5 nan", "1e308 0 420 480" }) {
        defaults->set(QStringLiteral("ClipboardHistoryPanel"), QString::fromLatin1(saved));
        // A new controller for each value, so no panel position carries over from the round
        // before.
        auto other = std::make_unique<HistoryPanelController>(
            *history, *diagnostics, QStringLiteral("ClipboardHistoryPanel"), *defaults);
        other->pasteAllowed = []() { return false; };
        other->show();
        const QRect frame = other->panel()->geometry();
        // The available area leaves out space taken by bars and docks, which makes this stricter
        // than the full screen.
        const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
        // The whole frame has to fit inside, not just a corner of it.
        EXPECT_TRUE(visible.contains(frame)) << saved << " -> " << frame.x() << "," << frame.y();
        other->close(QStringLiteral("test"));
    }
}

/*
 * Checks decisions of the editor window that can be tested without showing one: what a key press
 * does, where the window opens and how it widens, and which options the tools bar offers. Key
 * handling has two stages, tested apart: keyText turns a Qt key event into a short text, and
 * decide turns such a text, the modifiers and the editing flag into an effect or none. Placement
 * is arithmetic on rectangles, while the options are read from an EditorModel's tool and
 * selection. The replaceable function latinFallback is the state that outlives a test, so the test
 * that swaps it puts it back.
 */
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "ZevizuZur/EditorWindow/EditorKeys.h"
#include "ZevizuZur/EditorWindow/EditorPlacement.h"
#include "ZevizuZur/EditorWindow/EditorToolsBar.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using EditorKeys::Effect;

namespace {

constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto super = Qt::MetaModifier;

} // namespace

// Modifiers must match exactly: Ctrl+Z undoes, but adding Alt or Super to it gives no effect at
// all. The flag for text editing then changes the answer for the same keys, so Ctrl+X is nothing
// on the canvas and a cut inside a text.
TEST(EditorKeys, TableOfKeysModifiersAndTextEditing)
{
    struct Case {
        const char* key;
        Qt::KeyboardModifiers modifiers;
        bool editingText;
        // An empty optional means the key has no effect here. That differs from Effect::swallow,
        // which is an effect of its own, expected for Ctrl+Shift+C while a text is edited.
        std::optional<Effect> effect;
    };
    const Case cases[] = {
        { "z", ctrl, false, Effect::undo },
        { "z", ctrl | shift, false, Effect::redo },
        { "z", ctrl | alt, false, std::nullopt },
        { "z", ctrl | super, false, std::nullopt },
        { "z", super, false, std::nullopt },
        { "z", {}, false, std::nullopt },
        { "s", ctrl, false, Effect::save },
        { "s", ctrl | shift, false, std::nullopt },
        { "c", ctrl, false, Effect::copy },
        { "w", ctrl, false, Effect::close },
        { "w", ctrl | shift, false, std::nullopt },
        { "0", ctrl, false, Effect::fit },
        { "1", ctrl, false, Effect::actualSize },
        { "=", ctrl, false, Effect::zoomIn },
        { "+", ctrl | shift, false, Effect::zoomIn },
        { "-", ctrl, false, Effect::zoomOut },
        { "x", ctrl, false, std::nullopt },
        { "", ctrl, false, std::nullopt },
        // Caps Lock has no modifier of its own in Qt; the keypad flag is ignored like it.
        { "z", ctrl | Qt::KeypadModifier, false, Effect::undo },
        // A text edited in place takes the clipboard and undo keys; the others still reach the window.
        { "z", ctrl, true, Effect::typingUndo },
        { "z", ctrl | shift, true, Effect::typingRedo },
        { "x", ctrl, true, Effect::textCut },
        { "c", ctrl, true, Effect::textCopy },
        { "v", ctrl, true, Effect::textPaste },
        { "a", ctrl, true, Effect::textSelectAll },
        { "c", ctrl | shift, true, Effect::swallow },
        { "s", ctrl, true, Effect::save },
        { "=", ctrl, true, Effect::zoomIn },
        { "v", ctrl, false, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorKeys::decide(QString::fromUtf8(c.key), c.modifiers, c.editingText), c.effect)
            << c.key << " " << c.modifiers.toInt() << " editing " << c.editingText;
    }
}

TEST(EditorKeys, KeyTextIgnoresShiftAndUsesTheLatinLetterOfOtherLayouts)
{
    EXPECT_EQ(EditorKeys::keyText(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, ctrl | shift)), QStringLiteral("z"));
    // The events up to here carry no text, so the result has to come from the key code. Shift must
    // not turn "z" into "Z", because decide is given lower-case letters.
    EXPECT_EQ(EditorKeys::keyText(QKeyEvent(QEvent::KeyPress, Qt::Key_Equal, ctrl)), QStringLiteral("="));
    EXPECT_EQ(EditorKeys::keyText(QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {})), QString());

    // The Cyrillic letter on the key of Z.
    const QKeyEvent cyrillic(QEvent::KeyPress, 0x042F, ctrl, 52, 0x6d1, 0, QStringLiteral("я"));
    // With no Latin letter found for the key, its own letter is kept, in lower case although the
    // key code 0x042F is the capital.
    EXPECT_EQ(EditorKeys::keyText(cyrillic), QStringLiteral("я"));
    // The fallback is a global function, so the old one is kept and put back at the end; otherwise
    // later tests in the same process would get the fake answer.
    const auto askServer = EditorKeys::latinFallback;
    EditorKeys::latinFallback = [](const QKeyEvent& event) -> std::optional<QString> {
        // Only the native scan code identifies the physical key here. The capital Z returned for
        // code 52 shows that keyText lower-cases the fallback's answer too.
        if (event.nativeScanCode() == 52)
            return QStringLiteral("Z");
        return std::nullopt;
    };
    EXPECT_EQ(EditorKeys::keyText(cyrillic), QStringLiteral("z"));
    EditorKeys::latinFallback = askServer;
}

TEST(EditorPlacement, OpensOnTheDisplayAskedForElseTheMainScreen)
{
    const QList<EditorPlacement::Screen> screens {
        { 71, QRectF(0, 0, 1920, 1050) },
        { 72, QRectF(1920, 0, 1280, 1000) },
        { std::nullopt, QRectF(0, 1050, 800, 600) },
    };
    // The last argument is the main screen's position in the list, not its display number, and the
    // result is a position as well: display 72 is the second entry, so 1.
    EXPECT_EQ(EditorPlacement::screenIndex(screens, 72, 0), 1);
    // A display that is gone, or none asked for: the main screen.
    EXPECT_EQ(EditorPlacement::screenIndex(screens, 99, 0), 0);
    EXPECT_EQ(EditorPlacement::screenIndex(screens, std::nullopt, 2), 2);
    // Without a main screen the first; without screens nothing.
    EXPECT_EQ(EditorPlacement::screenIndex(screens, 99, std::nullopt), 0);
    // The empty result is one the caller has to handle, since there is no position to give in an
    // empty list.
    EXPECT_EQ(EditorPlacement::screenIndex({}, 72, std::nullopt), std::nullopt);
}

TEST(EditorPlacement, FirstFrameHasAFloorACapAndIsCentred)
{
    // The centre of this frame is (1100, 530), off the origin on purpose of the sums: a 640 × 420
    // window starts at 1100 - 320 = 780 and 530 - 210 = 320. The margins add 80 to the width and
    // 140 to the height, so 900 × 500 becomes 980 × 640.
    const QRectF visible(100, 30, 2000, 1000);
    // A small capture: the 640 × 420 floor, centred on the visible frame.
    EXPECT_EQ(EditorPlacement::initialFrame(visible, QSizeF(100, 50)), QRectF(780, 320, 640, 420));
    // A middle one: the canvas plus its margins.
    EXPECT_EQ(EditorPlacement::initialFrame(visible, QSizeF(900, 500)).size(), QSizeF(980, 640));
    // A large one: 90 % of the visible frame.
    EXPECT_EQ(EditorPlacement::initialFrame(visible, QSizeF(5000, 3000)), QRectF(200, 80, 1800, 900));
}

// Widening adds 260 to the width, moves the window left when it would pass the right edge, and
// cuts it to the screen's width. At x 800 the widened right edge would be 1860 on a screen of
// 1600, so the window moves left by 260 to 540.
TEST(EditorPlacement, WideningForThePanelStaysOnTheScreen)
{
    const QRectF visible(0, 0, 1600, 1000);
    struct Case {
        const char* name;
        QRectF frame;
        QRectF widened;
        // The change in width that really happened, which is less than 260 when the screen is full
        // and negative when the frame had to shrink: 1700 down to 1600 gives -100.
        double by;
    };
    const Case cases[] = {
        { "room on the right", QRectF(100, 50, 800, 600), QRectF(100, 50, 1060, 600), 260 },
        { "at the right edge", QRectF(800, 50, 800, 600), QRectF(540, 50, 1060, 600), 260 },
        { "full width", QRectF(0, 50, 1600, 600), QRectF(0, 50, 1600, 600), 0 },
        { "wider than the screen", QRectF(-50, 50, 1700, 600), QRectF(0, 50, 1600, 600), -100 },
    };
    for (const Case& c : cases) {
        const EditorPlacement::Widened widened = EditorPlacement::widen(c.frame, visible);
        EXPECT_EQ(widened.frame, c.widened) << c.name;
        EXPECT_EQ(widened.widenedBy, c.by) << c.name;
    }
    // Given back exactly, never below the minimum width.
    EXPECT_EQ(EditorPlacement::narrow(QRectF(10, 20, 1200, 600), 260, 640), QRectF(10, 20, 940, 600));
    // 700 - 260 would be 440, so the minimum of 640 wins. The left edge stays at 10 in both cases.
    EXPECT_EQ(EditorPlacement::narrow(QRectF(10, 20, 700, 600), 260, 640), QRectF(10, 20, 640, 600));
}

TEST(EditorToolsBar, OptionsFollowTheSelectedKindElseTheTool)
{
    using namespace EditorTestDocuments;
    using Options = EditorToolsBar::Options;
    const Options none {};
    const Options drawing { true, true, false, false };
    // The constants text and counter below hide the document helpers of the same names, which is
    // why those two are called with their namespace written out further down.
    const Options text { true, false, true, true };
    const Options counter { true, false, true, false };
    const QList<std::pair<EditorTool, Options>> tools {
        { EditorTool::select, none },
        { EditorTool::arrow, drawing },
        { EditorTool::rectangle, drawing },
        { EditorTool::ellipse, drawing },
        { EditorTool::line, drawing },
        { EditorTool::text, text },
        { EditorTool::counter, counter },
        { EditorTool::highlight, drawing },
        { EditorTool::pixelate, none },
        { EditorTool::blur, none },
    };
    for (const auto& [tool, expected] : tools) {
        // A new model without annotations for each tool, so that nothing is selected and only the
        // tool can decide.
        EditorModel model(document(), EditorDefaults {}, false);
        model.setTool(tool);
        EXPECT_EQ(EditorToolsBar::options(model), expected) << tool.rawValue().toStdString();
    }

    const QList<std::pair<Annotation, Options>> selected {
        { rectangle(QRectF(10, 10, 50, 50)), drawing },
        { arrow(QPointF(10, 10), QPointF(90, 90)), drawing },
        { EditorTestDocuments::text(QPointF(10, 10), QStringLiteral("hi")), text },
        { EditorTestDocuments::counter(QPointF(40, 40), 1), counter },
        { highlight({ QPointF(0, 0), QPointF(50, 0) }), drawing },
        { blur(QRectF(0, 0, 30, 30)), none },
    };
    for (const auto& [annotation, expected] : selected) {
        // The kind decides, whatever the tool.
        EditorModel model(document({ annotation }), EditorDefaults {}, false);
        // The text tool alone would give the text options, so a rectangle that yields the drawing
        // options proves that the selection wins. The selection is made last, to be in force when
        // the options are read.
        model.setTool(EditorTool::text);
        model.setSelection(annotation.id);
        EXPECT_EQ(EditorToolsBar::options(model), expected)
            << AnnotationShape::kindName(annotation.shape.kind()).toStdString();
    }
}

TEST(EditorToolsBar, NamesHelpsAndGroups)
{
    EditorStrings strings;
    // Only the ellipse gets a name, so the rectangle shows the fallback to the tool's raw value.
    // The letter in brackets is added in both cases.
    strings.tools = { { EditorTool::ellipse, QStringLiteral("Ellisse") } };
    EXPECT_EQ(EditorToolsBar::help(strings, EditorTool::rectangle), QStringLiteral("rectangle (R)"));
    EXPECT_EQ(EditorToolsBar::help(strings, EditorTool::ellipse), QStringLiteral("Ellisse (O)"));
    EXPECT_EQ(EditorToolsBar::shownTool(EditorToolsBar::shapesGroup(), EditorTool::ellipse), EditorTool::ellipse);
    // A tool outside the group leaves the group's button showing the rectangle; a tool inside it
    // is shown itself.
    EXPECT_EQ(EditorToolsBar::shownTool(EditorToolsBar::shapesGroup(), EditorTool::select), EditorTool::rectangle);
}

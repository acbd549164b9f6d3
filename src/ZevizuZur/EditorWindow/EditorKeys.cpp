/*
 * Turns a key press into one of the window's effects in two steps: the event is reduced to a short
 * lower-case key text, then that text is looked up with the modifiers and the editing state. While
 * a text is edited its own keys are tried first, and what they leave falls through to the window's
 * table. The lookup only answers; carrying out the effect is left to the caller.
 */
#include "ZevizuZur/EditorWindow/EditorKeys.h"

#include "Platform/Input/LatinKeys.h"

#include <QKeyEvent>

namespace EditorKeys {

std::function<std::optional<QString>(const QKeyEvent&)> latinFallback
    = [](const QKeyEvent& event) { return Input::latinLetter(event.nativeScanCode()); };

QString keyText(const QKeyEvent& event)
{
    const int key = event.key();
    // Printable keys in the Latin-1 range: Qt reports letters in upper case, whatever Shift does.
    if (key >= 0x20 && key <= 0x7e)
        return QString(QChar(key)).toLower();
    if (key > 0x7e && key < 0x01000000 && latinFallback) {
        if (auto latin = latinFallback(event))
            return latin->toLower();
    }
    // From 0x01000000 on Qt numbers keys without a character, such as Escape and the arrows, so
    // they pass both branches and yield an empty text.
    if (key > 0x7e && key < 0x01000000)
        return QString(QChar(key)).toLower();
    return {};
}

std::optional<Effect> decide(const QString& key, Qt::KeyboardModifiers modifiers, bool editingText)
{
    const Qt::KeyboardModifiers command = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (command != Qt::ControlModifier || key.isEmpty())
        return std::nullopt;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);

    if (editingText) {
        if (key == u"z")
            return shift ? Effect::typingRedo : Effect::typingUndo;
        if (key == u"x" || key == u"c" || key == u"v" || key == u"a") {
            if (shift)
                return Effect::swallow;
            if (key == u"x")
                return Effect::textCut;
            if (key == u"c")
                return Effect::textCopy;
            if (key == u"v")
                return Effect::textPaste;
            return Effect::textSelectAll;
        }
    }

    if (key == u"z")
        return shift ? Effect::redo : Effect::undo;
    if (key == u"=" || key == u"+")
        return Effect::zoomIn;
    if (key == u"-")
        return Effect::zoomOut;
    // Undo and zoom are tested above because they accept Shift: Ctrl+Shift+= still zooms in, while
    // Ctrl+Shift+S stops here unhandled.
    if (shift)
        return std::nullopt;
    if (key == u"s")
        return Effect::save;
    if (key == u"c")
        return Effect::copy;
    if (key == u"w")
        return Effect::close;
    if (key == u"0")
        return Effect::fit;
    if (key == u"1")
        return Effect::actualSize;
    return std::nullopt;
}

} // namespace EditorKeys

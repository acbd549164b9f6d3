#include "ClipboardKit/PasteKeystroke.h"

#include "CoreKit/Log.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/KeyTable.h"

#include <QStringLiteral>

namespace PasteKeystroke {

// A synthesizer per call: each reads the keyboard map afresh, so a layout switched meanwhile counts.

bool isTrusted()
{
    return Input::KeySynthesizer().isAvailable();
}

void requestTrust()
{
    Log::app().info(isTrusted()
            ? QStringLiteral("Clipboard: typing into other windows is allowed (the X server has XTEST)")
            : QStringLiteral("Clipboard: typing into other windows needs the X server's XTEST extension"));
}

std::optional<int> keyCode(const QString& character)
{
    const QList<uint> units = character.toUcs4();
    if (units.size() != 1)
        return std::nullopt;
    const quint32 keysym = Input::keysymForCharacter(units.first());
    if (!keysym)
        return std::nullopt;
    return Input::KeySynthesizer().keycodeInCurrentGroup(keysym);
}

int pasteKeyCode()
{
    return keyCode(QStringLiteral("v")).value_or(usVKeyCode);
}

bool paste()
{
    Input::KeySynthesizer synthesizer;
    if (!synthesizer.isAvailable())
        return false;
    // Not trusted: nothing is posted and the layout is not read.
    return synthesizer.tapWithControlOnly(pasteKeyCode());
}

} // namespace PasteKeystroke

/*
 * Picks an English source text for a permission and translates it at each call, so a call made
 * after a change of translator gives the new language.
 */
#include "App/Common/PermissionTexts.h"

#include <QCoreApplication>

namespace PermissionTexts {

QString title(Permission permission)
{
    const char* text = "";
    switch (Permission::Value(permission)) {
    case Permission::screenRecording: text = "Screen & System Audio Recording"; break;
    case Permission::microphone: text = "Microphone"; break;
    case Permission::accessibility: text = "Accessibility"; break;
    case Permission::pasteboard: text = "Paste from Other Apps"; break;
    }
    // The source text arrives in a variable, so the string table must hold it word for word under
    // the context "Permission". A text reworded here without its entry there shows in English.
    return QCoreApplication::translate("Permission", text);
}

QString explanation(Permission permission)
{
    const char* text = "";
    switch (Permission::Value(permission)) {
    case Permission::screenRecording:
        text = "Needed for every capture, recording, text recognition and scrolling capture.";
        break;
    case Permission::microphone: text = "Optional. Records your voice during screen recordings."; break;
    case Permission::accessibility:
        text = "Optional. Scrolls for you during scrolling capture and pastes items from the clipboard history.";
        break;
    case Permission::pasteboard:
        text = "Optional. Lets the clipboard history save what you copy in other apps. Turn Vantorelle on in Paste "
               "from Other Apps, then reopen it.";
        break;
    }
    return QCoreApplication::translate("Permission", text);
}

} // namespace PermissionTexts

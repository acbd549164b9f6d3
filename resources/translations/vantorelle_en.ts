<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
    <context>
        <name>VantorelleApp</name>
        <message>
            <source>Vantorelle</source>
            <translation>Vantorelle</translation>
        </message>
    </context>
    <context>
        <name>PreviewStrings</name>
        <message>
            <source>Show in Finder</source>
            <translation>Show in Files</translation>
        </message>
    </context>
    <context>
        <name>FailureText</name>
        <message>
            <source>macOS reported an error (%1 %2).</source>
            <translation>The system reported an error (%1, code %2).</translation>
        </message>
    </context>
    <context>
        <name>AppEnvironment</name>
        <message>
            <source>Show in Finder</source>
            <translation>Show in Files</translation>
        </message>
    </context>
    <context>
        <name>HotkeyConflict</name>
        <message>
            <source>macOS uses %1 for screenshots. To give it to Vantorelle, use “Use the macOS Keys…” at the top of this page.</source>
            <translation>The desktop uses %1 for screenshots. To give it to Vantorelle, use “Use the Screenshot Keys…” at the top of this page.</translation>
        </message>
        <message>
            <source>macOS already uses %1. You can free it in System Settings › Keyboard › Keyboard Shortcuts…, then try again.</source>
            <translation>Another program already uses %1. You can free it in that program or in your desktop's keyboard settings, then try again.</translation>
        </message>
    </context>
    <context>
        <name>ClipboardKeyError</name>
        <message>
            <source>Keychain error %1 (%2)</source>
            <translation>Keyring error %1 (%2)</translation>
        </message>
        <message>
            <source>The Keychain item isn't a 256-bit key</source>
            <translation>The keyring item isn't a 256-bit key</translation>
        </message>
    </context>
    <context>
        <name>SettingsSection</name>
        <message>
            <source>Manage the macOS permissions used by Vantorelle.</source>
            <translation>Manage the desktop permissions used by Vantorelle.</translation>
        </message>
    </context>
    <context>
        <name>CaptureSettingsView</name>
        <message>
            <source>Show in Finder</source>
            <translation>Show in Files</translation>
        </message>
        <message>
            <source>macOS asks for permission the first time Vantorelle saves to Desktop, Documents or Downloads.</source>
            <translation>Vantorelle saves only to folders you can write to: choose another one if saving fails.</translation>
        </message>
        <message>
            <source>Vantorelle keeps the original and the annotations of each saved capture in a folder of its own: to edit them again, open the image with Vantorelle (Open With in Finder). A document goes when its image is deleted.</source>
            <translation>Vantorelle keeps the original and the annotations of each saved capture in a folder of its own: to edit them again, open the image with Vantorelle (Open With in your file manager). A document goes when its image is deleted.</translation>
        </message>
    </context>
    <context>
        <name>GeneralSettingsView</name>
        <message>
            <source>Same as macOS</source>
            <translation>Same as the system</translation>
        </message>
        <message>
            <source>The same choice is in System Settings › General › Language &amp; Region › Applications.</source>
            <translation>“Same as the system” follows your desktop's language settings.</translation>
        </message>
        <message>
            <source>Vantorelle is free. If you'd like to support the project and help us keep it maintained, you can buy us a coffee.</source>
            <translation>Vantorelle is free. If you'd like to support the project and help keep it maintained, you can buy me a coffee.</translation>
        </message>
    </context>
    <context>
        <name>RecordingAudioMenu</name>
        <message>
            <source>Mac Sound</source>
            <translation>System Sound</translation>
        </message>
    </context>
    <context>
        <name>PermissionsList</name>
        <message>
            <source>Open System Settings</source>
            <translation>Open Settings</translation>
        </message>
    </context>
    <context>
        <name>Permission</name>
        <message>
            <source>Optional. Lets the clipboard history save what you copy in other apps. Turn Vantorelle on in Paste from Other Apps, then reopen it.</source>
            <translation>Optional. Lets the clipboard history save what you copy in other apps. Reading the clipboard needs no permission on X11; pasting into other apps needs the X server's XTEST extension.</translation>
        </message>
    </context>
    <context>
        <name>OnboardingView</name>
        <message>
            <source>After you allow Screen Recording, macOS may ask to quit and reopen Vantorelle.</source>
            <translation>Screen capture needs an X11 session. If you changed your session or display settings, relaunch Vantorelle.</translation>
        </message>
    </context>
    <context>
        <name>HelpActions</name>
        <message>
            <source>Diagnostics (paste them here with ⌘V):</source>
            <translation>Diagnostics (paste them here with Ctrl+V):</translation>
        </message>
    </context>
    <context>
        <name>RecordingCoordinator</name>
        <message>
            <source>Allow it in System Settings › Privacy &amp; Security › Microphone, then choose the microphone again.</source>
            <translation>Make sure the sound server runs (see your desktop's sound settings), then choose the microphone again.</translation>
        </message>
        <message>
            <source>Open System Settings</source>
            <translation>Open Sound Settings</translation>
        </message>
        <message>
            <source>Vantorelle can't record the screen without the Screen Recording permission.</source>
            <translation>Vantorelle can't record the screen without access to the X11 display.</translation>
        </message>
        <message>
            <source>Vantorelle isn't allowed to use the microphone.</source>
            <translation>Vantorelle couldn't reach the sound server for the microphone.</translation>
        </message>
    </context>
    <context>
        <name>ScreenshotKeysSettingsRow</name>
        <message>
            <source>macOS Screenshot Keys</source>
            <translation>Screenshot Keys</translation>
        </message>
        <message>
            <source>Instead of macOS screenshots: full screen, area and recording.</source>
            <translation>Instead of the desktop's screenshot keys: full screen, area and recording.</translation>
        </message>
        <message>
            <source>⇧⌘3, ⇧⌘4 and ⇧⌘5 for Vantorelle</source>
            <translation>Super+Shift+3, Super+Shift+4 and Super+Shift+5 for Vantorelle</translation>
        </message>
        <message>
            <source>Use the macOS Keys…</source>
            <translation>Use the Screenshot Keys…</translation>
        </message>
        <message>
            <source>⇧⌘3 full screen, ⇧⌘4 area and ⇧⌘5 recording go to Vantorelle.</source>
            <translation>Super+Shift+3 full screen, Super+Shift+4 area and Super+Shift+5 recording go to Vantorelle.</translation>
        </message>
        <message>
            <source>macOS uses %1 again for its screenshots.</source>
            <translation>Another program uses %1 again.</translation>
        </message>
    </context>
    <context>
        <name>ScreenshotKeysWelcomeRow</name>
        <message>
            <source>Optional. Use ⇧⌘3, ⇧⌘4 and ⇧⌘5 for Vantorelle instead of macOS screenshots: full screen, area and recording.</source>
            <translation>Optional. Use Super+Shift+3, Super+Shift+4 and Super+Shift+5 for Vantorelle instead of the desktop's screenshot keys: full screen, area and recording.</translation>
        </message>
    </context>
    <context>
        <name>ScreenshotKeysPanel</name>
        <message>
            <source>Use ⇧⌘3, ⇧⌘4 and ⇧⌘5 with Vantorelle</source>
            <translation>Use Super+Shift+3, Super+Shift+4 and Super+Shift+5 with Vantorelle</translation>
        </message>
        <message>
            <source>1. Turn them off in macOS</source>
            <translation>1. Free them on the desktop</translation>
        </message>
        <message>
            <source>In System Settings › Keyboard › Keyboard Shortcuts… › Screenshots, uncheck these three items:</source>
            <translation>In your desktop's keyboard settings, or in the program that uses them, remove these three keys:</translation>
        </message>
        <message>
            <source>If another screenshot app uses these keys, remove them there too: Vantorelle can't tell.</source>
            <translation>If another screenshot app uses these keys, remove them there too: Vantorelle can't always tell.</translation>
        </message>
        <message>
            <source>Turns on when you turn off the last item.</source>
            <translation>Turns on when you free the last key.</translation>
        </message>
        <message>
            <source>Turns on when the three items are off.</source>
            <translation>Turns on when the three keys are free.</translation>
        </message>
        <message>
            <source>%1, %2: still on</source>
            <translation>%1, %2: still in use</translation>
        </message>
        <message>
            <source>%1, %2: off</source>
            <translation>%1, %2: free</translation>
        </message>
        <message>
            <source>Still on</source>
            <translation>Still in use</translation>
        </message>
        <message>
            <source>Off</source>
            <translation>Free</translation>
        </message>
    </context>
    <context>
        <name>RecordingSettingsView</name>
        <message>
            <source>Select an area, click a window to record its part of the screen, or click the desktop to record the whole display. To stop, click Stop in the menu bar or press the shortcut again; to pause, restart or discard, use the Vantorelle menu. Sharp keeps every pixel of a Retina display; Balanced and Light make smaller files, with softer text. 30 frames per second also make smaller files.</source>
            <translation>Select an area, click a window to record its part of the screen, or click the desktop to record the whole display. To stop, click Stop Recording in the system tray or press the shortcut again; to pause, restart or discard, use the Vantorelle menu. Sharp keeps every pixel of a high-resolution display; Balanced and Light make smaller files, with softer text. 30 frames per second also make smaller files.</translation>
        </message>
        <message>
            <source>Record the Mac's sound</source>
            <translation>Record the computer's sound</translation>
        </message>
        <message>
            <source>The sound of every app except Vantorelle, and your voice, each in a track of its own, your voice first. QuickTime plays them together; some apps, such as browsers, play only the first. While paused, nothing is recorded. The same choices are in the Vantorelle menu, under Record Screen.</source>
            <translation>The sound of every app except Vantorelle, and your voice, each in a track of its own, your voice first. Video editors use them together; many players, and browsers, play only the first. While paused, nothing is recorded. The same choices are in the Vantorelle menu, under Record Screen.</translation>
        </message>
    </context>
    <context>
        <name>ClipboardSettingsView</name>
        <message>
            <source>macOS asks before each read, so nothing is kept.</source>
            <translation>The system asks before each read, so nothing is kept.</translation>
        </message>
        <message>
            <source>What you copy, text, images and files, is kept so you can copy it again from Vantorelle's menu. It stays on this Mac, encrypted, in Vantorelle's own folder. What you copy in password managers is never kept.</source>
            <translation>What you copy, text, images and files, is kept so you can copy it again from Vantorelle's menu. It stays on this computer, encrypted, in Vantorelle's own folder. What you copy in password managers is never kept.</translation>
        </message>
        <message>
            <source>The Vantorelle menu shows the last copies; the clipboard history window shows them all and searches them, also the text in images. Open it from the menu or with its shortcut, in Shortcuts. Return pastes into the app you were using: for that, macOS asks to allow Vantorelle in Accessibility. Without it, Return only copies.</source>
            <translation>The Vantorelle menu shows the last copies; the clipboard history window shows them all and searches them, also the text in images. Open it from the menu or with its shortcut, in Shortcuts. Return pastes into the app you were using: for that, the X server must let Vantorelle type into other windows (XTEST). Without it, Return only copies.</translation>
        </message>
        <message>
            <source>Open System Settings</source>
            <translation>Open Settings</translation>
        </message>
    </context>
    <context>
        <name>HistoryListModel</name>
        <message>
            <source>Return copies it. Paste with Command-V.</source>
            <translation>Return copies it. Paste with Ctrl+V.</translation>
        </message>
    </context>
    <context>
        <name>HistoryView</name>
        <message>
            <source>Preview the selected item (⌘Y).</source>
            <translation>Preview the selected item (Ctrl+Y).</translation>
        </message>
        <message>
            <source>Return pastes; Option-Return copies; Option-Shift-Return pastes without formatting.</source>
            <translation>Return pastes; Alt+Return copies; Alt+Shift+Return pastes without formatting.</translation>
        </message>
        <message>
            <source>Return only copies: paste with ⌘V. To paste on its own, Vantorelle needs Accessibility.</source>
            <translation>Return only copies: paste with Ctrl+V. To paste on its own, Vantorelle needs the X server's XTEST extension.</translation>
        </message>
        <message>
            <source>Open System Settings</source>
            <translation>Open Settings</translation>
        </message>
    </context>
    <context>
        <name>HistoryConfirmation</name>
        <message>
            <source>Vantorelle will keep the last %1 things you copy, text, images and files, so you can copy them again from its menu. They stay on this Mac, encrypted, in Vantorelle's own folder. What you copy in password managers is never kept, and in Settings you can leave out other apps.</source>
            <translation>Vantorelle will keep the last %1 things you copy, text, images and files, so you can copy them again from its menu. They stay on this computer, encrypted, in Vantorelle's own folder. What you copy in password managers is never kept, and in Settings you can leave out other apps.</translation>
        </message>
    </context>
</TS>

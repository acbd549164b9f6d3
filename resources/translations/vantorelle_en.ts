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
        <name>CaptureCoordinator</name>
        <message>
            <source>macOS reported an error (%1 %2).</source>
            <translation>The system reported an error (%1 %2).</translation>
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
            <source>macOS reported an error (%1 %2).</source>
            <translation>The system reported an error (%1 %2).</translation>
        </message>
        <message>
            <source>Vantorelle isn't allowed to use the microphone.</source>
            <translation>Vantorelle couldn't reach the sound server for the microphone.</translation>
        </message>
    </context>
</TS>

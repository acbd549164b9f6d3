<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
    <context>
        <name>VantorelleApp</name>
        <message>
            <source>Vantorelle</source>
            <translation>Vantorelle</translation>
        </message>
    </context>
    <context>
        <name>AreaSelection</name>
        <message>
            <source>%1 × %2</source>
            <translation>%1 × %2</translation>
        </message>
        <message>
            <source>%1, %2</source>
            <translation>%1, %2</translation>
        </message>
    </context>
    <context>
        <name>Input::ShortcutRecorderField</name>
        <message>
            <source>Remove Shortcut</source>
            <translation>Rimuovi scorciatoia</translation>
        </message>
        <message>
            <source>Record Shortcut</source>
            <translation>Registra scorciatoia</translation>
        </message>
        <message>
            <source>Press Shortcut</source>
            <translation>Premi la scorciatoia</translation>
        </message>
        <message>
            <source>This shortcut doesn't work: another program is using it.</source>
            <translation>Questa scorciatoia non funziona: la usa un altro programma.</translation>
        </message>
        <message>
            <source>This shortcut doesn't work on this desktop.</source>
            <translation>Questa scorciatoia non funziona su questo desktop.</translation>
        </message>
        <message>
            <source>This key can't be used in a shortcut.</source>
            <translation>Questo tasto non può essere usato in una scorciatoia.</translation>
        </message>
        <message>
            <source>“%1” can't be used as a global shortcut: press it together with Ctrl, Alt or Super.</source>
            <translation>“%1” non può essere usata come scorciatoia globale: premila insieme a Ctrl, Alt o Super.</translation>
        </message>
        <message>
            <source>“%1” is already used by the menu item “%2”.</source>
            <translation>“%1” è già usata dalla voce di menu “%2”.</translation>
        </message>
    </context>
    <context>
        <name>Vision</name>
        <message>
            <source>The text recognition data for %1 is missing.</source>
            <translation>Mancano i dati di riconoscimento del testo per %1.</translation>
        </message>
        <message>
            <source>Text recognition does not support the languages %1.</source>
            <translation>Il riconoscimento del testo non supporta le lingue %1.</translation>
        </message>
        <message>
            <source>The image to recognize is empty.</source>
            <translation>L’immagine da riconoscere è vuota.</translation>
        </message>
        <message>
            <source>The text recognition engine failed on this image.</source>
            <translation>Il motore di riconoscimento del testo non è riuscito a leggere questa immagine.</translation>
        </message>
    </context>
    <context>
        <name>PreviewStrings</name>
        <message>
            <source>Capture preview</source>
            <translation>Anteprima della cattura</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Copia</translation>
        </message>
        <message>
            <source>Copied</source>
            <translation>Copiato</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Salva</translation>
        </message>
        <message>
            <source>Saved</source>
            <translation>Salvato</translation>
        </message>
        <message>
            <source>Show in Finder</source>
            <translation>Mostra in File</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Modifica</translation>
        </message>
        <message>
            <source>Pin</source>
            <translation>Fissa</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Chiudi</translation>
        </message>
    </context>
</TS>

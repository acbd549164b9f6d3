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
    <context>
        <name>CaptureCoordinator</name>
        <message>
            <source>Select an area or a window to capture</source>
            <translation>Seleziona un&apos;area o una finestra da catturare</translation>
        </message>
        <message>
            <source>Select a window to capture</source>
            <translation>Seleziona una finestra da catturare</translation>
        </message>
        <message>
            <source>Select an area or a window to copy its text</source>
            <translation>Seleziona un&apos;area o una finestra per copiarne il testo</translation>
        </message>
        <message>
            <source>Select an area or a window to pin</source>
            <translation>Seleziona un&apos;area o una finestra da fissare</translation>
        </message>
        <message>
            <source>No display is available to capture.</source>
            <translation>Nessuno schermo disponibile da catturare.</translation>
        </message>
        <message>
            <source>The window closed before it could be captured.</source>
            <translation>La finestra si è chiusa prima che potesse essere catturata.</translation>
        </message>
        <message>
            <source>macOS reported an error (%1 %2).</source>
            <translation>Il sistema ha segnalato un errore (%1 %2).</translation>
        </message>
        <message>
            <source>The capture couldn&apos;t be converted to %1.</source>
            <translation>Non è stato possibile convertire la cattura in %1.</translation>
        </message>
        <message>
            <source>The image couldn&apos;t be linked to its document.</source>
            <translation>Non è stato possibile collegare l&apos;immagine al suo documento.</translation>
        </message>
        <message>
            <source>Couldn&apos;t capture the screen</source>
            <translation>Impossibile catturare lo schermo</translation>
        </message>
        <message>
            <source>Couldn&apos;t copy the capture</source>
            <translation>Impossibile copiare la cattura</translation>
        </message>
        <message>
            <source>Couldn&apos;t save the capture</source>
            <translation>Impossibile salvare la cattura</translation>
        </message>
        <message>
            <source>Couldn&apos;t save the editable document</source>
            <translation>Impossibile salvare il documento modificabile</translation>
        </message>
    </context>
    <context>
        <name>TextCapture</name>
        <message>
            <source>Recognizing text…</source>
            <translation>Riconoscimento del testo…</translation>
        </message>
        <message>
            <source>Couldn&apos;t recognize the text</source>
            <translation>Impossibile riconoscere il testo</translation>
        </message>
        <message>
            <source>Text copied</source>
            <translation>Testo copiato</translation>
        </message>
        <message>
            <source>Link copied</source>
            <translation>Link copiato</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>Apri</translation>
        </message>
        <message>
            <source>Code copied</source>
            <translation>Codice copiato</translation>
        </message>
        <message>
            <source>Codes copied</source>
            <translation>Codici copiati</translation>
        </message>
        <message>
            <source>No text found</source>
            <translation>Nessun testo trovato</translation>
        </message>
        <message>
            <source>Couldn&apos;t copy the text to the clipboard</source>
            <translation>Impossibile copiare il testo negli appunti</translation>
        </message>
    </context>
    <context>
        <name>AreaSelectionOverlay.Mode</name>
        <message>
            <source>Drag to select an area, or click a window. Return takes the whole screen, Escape cancels.</source>
            <translation>Trascina per selezionare un&apos;area o fai clic su una finestra. Invio prende tutto lo schermo, Esc annulla.</translation>
        </message>
        <message>
            <source>Click a window. Escape cancels.</source>
            <translation>Fai clic su una finestra. Esc annulla.</translation>
        </message>
        <message>
            <source>Drag to select an area, or click a window. Return records the whole screen, Escape cancels.</source>
            <translation>Trascina per selezionare un&apos;area o fai clic su una finestra. Invio registra tutto lo schermo, Esc annulla.</translation>
        </message>
    </context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
    <context>
        <name>VantorelleApp</name>
        <message>
            <source>Vantorelle kept what it couldn't read in %1.</source>
            <translation>Vantorelle ha conservato ciò che non riusciva a leggere in %1.</translation>
        </message>
        <message>
            <source>Some pins couldn't be reopened</source>
            <translation>Non è stato possibile riaprire alcuni pin</translation>
        </message>
        <message>
            <source>Vantorelle kept what it couldn't read as %1 and goes on with the rest.</source>
            <translation>Vantorelle ha conservato ciò che non riusciva a leggere come %1 e prosegue con il resto.</translation>
        </message>
        <message>
            <source>Some of the clipboard history couldn't be read</source>
            <translation>Non è stato possibile leggere parte della cronologia degli appunti</translation>
        </message>
        <message>
            <source>Settings couldn't be read</source>
            <translation>Impossibile leggere le impostazioni</translation>
        </message>
        <message>
            <source>Vantorelle is using its default settings for now and leaves your settings file as it is (%1).</source>
            <translation>Per ora Vantorelle usa le impostazioni predefinite e lascia il file delle impostazioni così com’è (%1).</translation>
        </message>
        <message>
            <source>Vantorelle</source>
            <translation>Vantorelle</translation>
        </message>
        <message>
            <source>Terms of Use…</source>
            <translation>Condizioni d’uso…</translation>
        </message>
        <message>
            <source>Quit Vantorelle</source>
            <translation>Esci da Vantorelle</translation>
        </message>
        <message>
            <source>Capture Area</source>
            <translation>Cattura area</translation>
        </message>
        <message>
            <source>Capture Window</source>
            <translation>Cattura finestra</translation>
        </message>
        <message>
            <source>Capture Full Screen</source>
            <translation>Cattura schermo intero</translation>
        </message>
        <message>
            <source>Capture Text (OCR)</source>
            <translation>Cattura testo (OCR)</translation>
        </message>
        <message>
            <source>Capture and Pin</source>
            <translation>Cattura e fissa</translation>
        </message>
        <message>
            <source>Open…</source>
            <translation>Apri…</translation>
        </message>
        <message>
            <source>Settings…</source>
            <translation>Impostazioni…</translation>
        </message>
        <message>
            <source>Help</source>
            <translation>Aiuto</translation>
        </message>
        <message>
            <source>%1 Help</source>
            <translation>Aiuto di %1</translation>
        </message>
        <message>
            <source>Report a Problem…</source>
            <translation>Segnala un problema…</translation>
        </message>
        <message>
            <source>Buy Me a Coffee</source>
            <translation>Offrimi un caffè</translation>
        </message>
        <message>
            <source>Privacy</source>
            <translation>Privacy</translation>
        </message>
        <message>
            <source>Terms of Use</source>
            <translation>Condizioni d’uso</translation>
        </message>
        <message>
            <source>Copy Diagnostics</source>
            <translation>Copia diagnostica</translation>
        </message>
        <message>
            <source>About Vantorelle</source>
            <translation>Informazioni su Vantorelle</translation>
        </message>
        <message>
            <source>Welcome to Vantorelle</source>
            <translation>Benvenuto in Vantorelle</translation>
        </message>
        <message>
            <source>Vantorelle lives in the system tray. Use its menu, or the shortcuts you set in Settings, to capture an area, a window or the whole screen.</source>
            <translation>Vantorelle vive nell’area di notifica. Usa il suo menu, o le scorciatoie impostate nelle Impostazioni, per catturare un’area, una finestra o lo schermo intero.</translation>
        </message>
        <message>
            <source>Done</source>
            <translation>Fine</translation>
        </message>
        <message>
            <source>Settings</source>
            <translation>Impostazioni</translation>
        </message>
    </context>
    <context>
        <name>CocoaError</name>
        <message>
            <source>The file “%1” couldn’t be opened because it isn’t in the correct format.</source>
            <translation>Impossibile aprire il file “%1” perché non è nel formato corretto.</translation>
        </message>
        <message>
            <source>The file “%1” couldn’t be opened because you don’t have permission to view it.</source>
            <translation>Impossibile aprire il file “%1” perché non hai l’autorizzazione per visualizzarlo.</translation>
        </message>
        <message>
            <source>The file “%1” couldn’t be opened because there is no such file.</source>
            <translation>Impossibile aprire il file “%1” perché non esiste.</translation>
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
            <source>Code reading is not available: %1</source>
            <translation>La lettura dei codici non è disponibile: %1</translation>
        </message>
        <message>
            <source>Text recognition is not available: %1</source>
            <translation>Il riconoscimento del testo non è disponibile: %1</translation>
        </message>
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
            <translation>Seleziona un'area o una finestra da catturare</translation>
        </message>
        <message>
            <source>Select a window to capture</source>
            <translation>Seleziona una finestra da catturare</translation>
        </message>
        <message>
            <source>Select an area or a window to copy its text</source>
            <translation>Seleziona un'area o una finestra per copiarne il testo</translation>
        </message>
        <message>
            <source>Select an area or a window to pin</source>
            <translation>Seleziona un'area o una finestra da fissare</translation>
        </message>
    </context>
    <context>
        <name>CaptureOutput</name>
        <message>
            <source>Couldn't capture the screen</source>
            <translation>Impossibile catturare lo schermo</translation>
        </message>
        <message>
            <source>Couldn't copy the capture</source>
            <translation>Impossibile copiare la cattura</translation>
        </message>
        <message>
            <source>Couldn't save the capture</source>
            <translation>Impossibile salvare la cattura</translation>
        </message>
        <message>
            <source>Couldn't save the editable document</source>
            <translation>Impossibile salvare il documento modificabile</translation>
        </message>
    </context>
    <context>
        <name>FailureText</name>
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
            <translation>Il sistema ha segnalato un errore (%1, codice %2).</translation>
        </message>
        <message>
            <source>The capture couldn't be converted to %1.</source>
            <translation>Non è stato possibile convertire la cattura in %1.</translation>
        </message>
        <message>
            <source>The image couldn't be linked to its document.</source>
            <translation>Non è stato possibile collegare l'immagine al suo documento.</translation>
        </message>
        <message>
            <source>Vantorelle couldn't read its data folder (%1): %2.</source>
            <translation>Vantorelle non è riuscito a leggere la sua cartella dei dati (%1): %2.</translation>
        </message>
        <message>
            <source>Vantorelle couldn't write to its data folder (%1): %2.</source>
            <translation>Vantorelle non è riuscito a scrivere nella sua cartella dei dati (%1): %2.</translation>
        </message>
        <message>
            <source>Vantorelle couldn't read its temporary folder (%1): %2.</source>
            <translation>Vantorelle non è riuscito a leggere la sua cartella temporanea (%1): %2.</translation>
        </message>
        <message>
            <source>Vantorelle couldn't write to its temporary folder (%1): %2.</source>
            <translation>Vantorelle non è riuscito a scrivere nella sua cartella temporanea (%1): %2.</translation>
        </message>
        <message>
            <source>The folder “%1” couldn't be created: %2.</source>
            <translation>Non è stato possibile creare la cartella “%1”: %2.</translation>
        </message>
        <message>
            <source>The folder “%1” couldn't be read: %2.</source>
            <translation>Non è stato possibile leggere la cartella “%1”: %2.</translation>
        </message>
        <message>
            <source>Vantorelle couldn't write to the folder “%1”: %2.</source>
            <translation>Vantorelle non è riuscito a scrivere nella cartella “%1”: %2.</translation>
        </message>
        <message>
            <source>“%1” in “%2” couldn't be read: %3.</source>
            <translation>Non è stato possibile leggere “%1” in “%2”: %3.</translation>
        </message>
        <message>
            <source>“%1” in “%2” couldn't be removed: %3.</source>
            <translation>Non è stato possibile rimuovere “%1” da “%2”: %3.</translation>
        </message>
        <message>
            <source>“%1” couldn't be saved in “%2”: %3.</source>
            <translation>Non è stato possibile salvare “%1” in “%2”: %3.</translation>
        </message>
        <message>
            <source>The image couldn't be linked to its document: %1.</source>
            <translation>Non è stato possibile collegare l'immagine al suo documento: %1.</translation>
        </message>
    </context>
    <context>
        <name>TextCapture</name>
        <message>
            <source>Recognizing text…</source>
            <translation>Riconoscimento del testo…</translation>
        </message>
        <message>
            <source>Couldn't recognize the text</source>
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
            <source>Couldn't copy the text to the clipboard</source>
            <translation>Impossibile copiare il testo negli appunti</translation>
        </message>
    </context>
    <context>
        <name>AreaSelectionOverlay.Mode</name>
        <message>
            <source>Drag to select an area, or click a window. Return takes the whole screen, Escape cancels.</source>
            <translation>Trascina per selezionare un'area o fai clic su una finestra. Invio prende tutto lo schermo, Esc annulla.</translation>
        </message>
        <message>
            <source>Click a window. Escape cancels.</source>
            <translation>Fai clic su una finestra. Esc annulla.</translation>
        </message>
        <message>
            <source>Drag to select an area, or click a window. Return records the whole screen, Escape cancels.</source>
            <translation>Trascina per selezionare un'area o fai clic su una finestra. Invio registra tutto lo schermo, Esc annulla.</translation>
        </message>
    </context>
    <context>
        <name>TermsView</name>
        <message>
            <source>Terms of Use</source>
            <translation>Condizioni d’uso</translation>
        </message>
        <message>
            <source>Vantorelle is free. Before you use it, read and accept the terms of use.</source>
            <translation>Vantorelle è gratuito. Prima di usarlo, leggi e accetta le condizioni d’uso.</translation>
        </message>
        <message>
            <source>Read the Terms of Use</source>
            <translation>Leggi le condizioni d’uso</translation>
        </message>
        <message>
            <source>Warranty and Liability</source>
            <translation>Garanzia e responsabilità</translation>
        </message>
        <message>
            <source>Vantorelle is distributed for free in the hope that it will be useful, but as is and without warranties. We aren't liable for damages arising from its use, including data loss and interruptions. This exclusion applies within the limits allowed by law and doesn't affect your rights as a consumer.</source>
            <translation>Vantorelle è distribuito gratuitamente nella speranza che sia utile, ma così com’è e senza garanzie. Non rispondiamo dei danni derivanti dal suo uso, comprese perdite di dati e interruzioni. Questa esclusione vale nei limiti consentiti dalla legge e non pregiudica i tuoi diritti di consumatore.</translation>
        </message>
        <message>
            <source>I have read and accept the terms of use.</source>
            <translation>Ho letto e accetto le condizioni d’uso.</translation>
        </message>
        <message>
            <source>I specifically approve the Warranty and Liability section (articles 1341 and 1342 of the Italian Civil Code).</source>
            <translation>Approvo specificamente la sezione Garanzia e responsabilità (articoli 1341 e 1342 del Codice civile).</translation>
        </message>
        <message>
            <source>Quit</source>
            <translation>Esci</translation>
        </message>
        <message>
            <source>Accept</source>
            <translation>Accetta</translation>
        </message>
    </context>
    <context>
        <name>AppDelegate</name>
        <message>
            <source>Quit with unsaved changes?</source>
            <translation>Uscire con modifiche non salvate?</translation>
        </message>
        <message>
            <source>Some edited captures haven't been saved. If you quit, the changes will be lost.</source>
            <translation>Alcune catture modificate non sono state salvate. Se esci, le modifiche andranno perse.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Quit Anyway</source>
            <translation>Esci comunque</translation>
        </message>
    </context>
    <context>
        <name>CaptureOpener</name>
        <message>
            <source>Choose images to edit or videos to trim.</source>
            <translation>Scegli immagini da modificare o video da tagliare.</translation>
        </message>
        <message>
            <source>Images and videos</source>
            <translation>Immagini e video</translation>
        </message>
    </context>
    <context>
        <name>HelpActions</name>
        <message>
            <source>About Vantorelle</source>
            <translation>Informazioni su Vantorelle</translation>
        </message>
        <message>
            <source>Screenshots, recordings and a clipboard history for your desktop.</source>
            <translation>Schermate, registrazioni e una cronologia degli appunti per il tuo desktop.</translation>
        </message>
        <message>
            <source>Report a Problem</source>
            <translation>Segnala un problema</translation>
        </message>
        <message>
            <source>Vantorelle couldn't open your mail program. Write to %1 from the mail program you use.</source>
            <translation>Vantorelle non è riuscito ad aprire il tuo programma di posta. Scrivi a %1 dal programma di posta che usi.</translation>
        </message>
        <message>
            <source>Copy Address</source>
            <translation>Copia indirizzo</translation>
        </message>
        <message>
            <source>granted</source>
            <translation>concesso</translation>
        </message>
        <message>
            <source>not granted</source>
            <translation>non concesso</translation>
        </message>
        <message>
            <source>not asked yet</source>
            <translation>non ancora richiesto</translation>
        </message>
        <message>
            <source>asks each time</source>
            <translation>chiede ogni volta</translation>
        </message>
        <message>
            <source>Problem with Vantorelle %1</source>
            <translation>Problema con Vantorelle %1</translation>
        </message>
        <message>
            <source>What happened, and what were you doing just before?</source>
            <translation>Che cosa è successo, e che cosa stavi facendo subito prima?</translation>
        </message>
        <message>
            <source>Diagnostics (paste them here with ⌘V):</source>
            <translation>Diagnostica (incollala qui con Ctrl+V):</translation>
        </message>
        <message>
            <source>Email %1 and tell us what happened and what you were doing just before. If you attach a capture, check that it shows nothing private.</source>
            <translation>Scrivi a %1 e raccontaci che cosa è successo e che cosa stavi facendo subito prima. Se alleghi una cattura, controlla che non mostri nulla di privato.</translation>
        </message>
        <message>
            <source>The email already includes:</source>
            <translation>L'email contiene già:</translation>
        </message>
        <message>
            <source>Also copy the diagnostics</source>
            <translation>Copia anche la diagnostica</translation>
        </message>
        <message>
            <source>The app's log, to paste into the email. It takes the place of what is on the clipboard.</source>
            <translation>Il registro dell'app, da incollare nell'email. Prende il posto di ciò che è negli appunti.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Write Email</source>
            <translation>Scrivi email</translation>
        </message>
        <message>
            <source>Thank you for using Vantorelle</source>
            <translation>Grazie di usare Vantorelle</translation>
        </message>
        <message>
            <source>Vantorelle is free. If you find it useful, you can support the project by buying me a coffee.</source>
            <translation>Vantorelle è gratuito. Se ti è utile, puoi sostenere il progetto offrendomi un caffè.</translation>
        </message>
        <message>
            <source>Buy me a coffee: leave a tip on Ko-fi</source>
            <translation>Offrimi un caffè: lascia una mancia su Ko-fi</translation>
        </message>
        <message>
            <source>Opens Ko-fi in your browser.</source>
            <translation>Apre Ko-fi nel browser.</translation>
        </message>
        <message>
            <source>Not Now</source>
            <translation>Non ora</translation>
        </message>
        <message>
            <source>Vantorelle is distributed in the hope that it will be useful, but without any warranty, within the limits of the law: the details are in the Terms of Use.</source>
            <translation>Vantorelle è distribuito nella speranza che sia utile, ma senza alcuna garanzia, nei limiti di legge: i dettagli sono nelle Condizioni d'uso.</translation>
        </message>
        <message>
            <source>Vantorelle includes the following open source software.</source>
            <translation>Vantorelle include il seguente software open source.</translation>
        </message>
        <message>
            <source>Version %1</source>
            <translation>Versione %1</translation>
        </message>
        <message>
            <source>Support me on Ko-fi</source>
            <translation>Sostienimi su Ko-fi</translation>
        </message>
    </context>
    <context>
        <name>AppEnvironment</name>
        <message>
            <source>Pinned capture</source>
            <translation>Cattura fissata</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Copia</translation>
        </message>
        <message>
            <source>Copied</source>
            <translation>Copiata</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Salva</translation>
        </message>
        <message>
            <source>Saved</source>
            <translation>Salvata</translation>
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
            <source>Opacity</source>
            <translation>Opacità</translation>
        </message>
        <message>
            <source>Actual Size</source>
            <translation>Dimensioni reali</translation>
        </message>
        <message>
            <source>Lock Position</source>
            <translation>Blocca posizione</translation>
        </message>
        <message>
            <source>Click Through</source>
            <translation>Clic passanti</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Chiudi</translation>
        </message>
        <message>
            <source>Clicks now go through this pin. To use it again, click the hand in its corner, or choose Make Pins Clickable in the Vantorelle menu.</source>
            <translation>Ora i clic passano attraverso questa cattura fissata. Per usarla di nuovo, fai clic sulla mano nel suo angolo o scegli Rendi cliccabili le catture fissate nel menu di Vantorelle.</translation>
        </message>
        <message>
            <source>Make Pin Clickable</source>
            <translation>Rendi cliccabile</translation>
        </message>
        <message>
            <source>This pin couldn't be stored for the next launch.</source>
            <translation>Non è stato possibile conservare questa cattura fissata per il prossimo avvio.</translation>
        </message>
        <message>
            <source>%1%</source>
            <translation>%1%</translation>
        </message>
    </context>
    <context>
        <name>HotkeyAction</name>
        <message>
            <source>Capture Area</source>
            <translation>Cattura area</translation>
        </message>
        <message>
            <source>Capture Window</source>
            <translation>Cattura finestra</translation>
        </message>
        <message>
            <source>Capture Full Screen</source>
            <translation>Cattura schermo intero</translation>
        </message>
        <message>
            <source>Record Screen</source>
            <translation>Registra schermo</translation>
        </message>
        <message>
            <source>Pause or Resume Recording</source>
            <translation>Metti in pausa o riprendi la registrazione</translation>
        </message>
        <message>
            <source>Scrolling Capture</source>
            <translation>Cattura a scorrimento</translation>
        </message>
        <message>
            <source>Capture Text (OCR)</source>
            <translation>Cattura testo (OCR)</translation>
        </message>
        <message>
            <source>Capture and Pin</source>
            <translation>Cattura e fissa</translation>
        </message>
        <message>
            <source>Make Pins Clickable</source>
            <translation>Rendi cliccabili le catture fissate</translation>
        </message>
        <message>
            <source>Clipboard History</source>
            <translation>Cronologia appunti</translation>
        </message>
    </context>
    <context>
        <name>HotkeyConflict</name>
        <message>
            <source>%1 is already used by “%2”. Remove it there or choose another one.</source>
            <translation>%1 è già usata da “%2”. Toglila da lì o scegline un’altra.</translation>
        </message>
        <message>
            <source>macOS uses %1 for screenshots. To give it to Vantorelle, use “Use the macOS Keys…” at the top of this page.</source>
            <translation>Il desktop usa %1 per le schermate. Per darla a Vantorelle, usa “Usa i tasti delle schermate…” in cima a questa pagina.</translation>
        </message>
        <message>
            <source>macOS already uses %1. You can free it in System Settings › Keyboard › Keyboard Shortcuts…, then try again.</source>
            <translation>Un altro programma usa già %1. Puoi liberarla in quel programma o nelle impostazioni della tastiera del desktop, poi riprova.</translation>
        </message>
    </context>
    <context>
        <name>Keychain</name>
        <message>
            <source>No key file is kept, and the keyring that may hold the key is not running (no Secret Service on the session bus).</source>
            <translation>Non è conservato alcun file della chiave, e il portachiavi che potrebbe contenerla non è in esecuzione (nessun Secret Service sul bus di sessione).</translation>
        </message>
        <message>
            <source>The item could not be found in the keyring.</source>
            <translation>L’elemento non è stato trovato nel portachiavi.</translation>
        </message>
        <message>
            <source>The item already exists in the keyring.</source>
            <translation>L’elemento esiste già nel portachiavi.</translation>
        </message>
        <message>
            <source>The operation was cancelled.</source>
            <translation>L’operazione è stata annullata.</translation>
        </message>
        <message>
            <source>The keyring is locked.</source>
            <translation>Il portachiavi è bloccato.</translation>
        </message>
        <message>
            <source>No keyring is available.</source>
            <translation>Nessun portachiavi disponibile.</translation>
        </message>
        <message>
            <source>An input/output error occurred.</source>
            <translation>Si è verificato un errore di input/output.</translation>
        </message>
        <message>
            <source>The key file %1 is a symbolic link; it was not used.</source>
            <translation>Il file della chiave %1 è un collegamento simbolico; non è stato usato.</translation>
        </message>
        <message>
            <source>The key file %1 could not be read: %2</source>
            <translation>Impossibile leggere il file della chiave %1: %2</translation>
        </message>
        <message>
            <source>The key file %1 is not a regular file.</source>
            <translation>Il file della chiave %1 non è un file normale.</translation>
        </message>
        <message>
            <source>The key file %1 belongs to another user; it was not used.</source>
            <translation>Il file della chiave %1 appartiene a un altro utente; non è stato usato.</translation>
        </message>
        <message>
            <source>The key file %1 could not be written: %2</source>
            <translation>Impossibile scrivere il file della chiave %1: %2</translation>
        </message>
        <message>
            <source>The key file %1 could not be removed: %2</source>
            <translation>Impossibile eliminare il file della chiave %1: %2</translation>
        </message>
        <message>
            <source>The keyring that holds this key is not running (no Secret Service on the session bus).</source>
            <translation>Il portachiavi che custodisce questa chiave non è in esecuzione (nessun Secret Service sul bus di sessione).</translation>
        </message>
    </context>
    <context>
        <name>ClipboardKeyError</name>
        <message>
            <source>Keychain error %1 (%2)</source>
            <translation>Errore del portachiavi %1 (%2)</translation>
        </message>
        <message>
            <source>unknown</source>
            <translation>sconosciuto</translation>
        </message>
        <message>
            <source>The Keychain item isn't a 256-bit key</source>
            <translation>L’elemento del portachiavi non è una chiave a 256 bit</translation>
        </message>
    </context>
    <context>
        <name>SettingsSection</name>
        <message>
            <source>General</source>
            <translation>Generali</translation>
        </message>
        <message>
            <source>Language, startup, updates and application information.</source>
            <translation>Lingua, avvio, aggiornamenti e informazioni sull’applicazione.</translation>
        </message>
        <message>
            <source>Capture</source>
            <translation>Cattura</translation>
        </message>
        <message>
            <source>Choose what happens after a capture and where it is saved.</source>
            <translation>Scegli cosa succede dopo una cattura e dove viene salvata.</translation>
        </message>
        <message>
            <source>Recording</source>
            <translation>Registrazione</translation>
        </message>
        <message>
            <source>Countdown, video appearance and saving.</source>
            <translation>Conto alla rovescia, aspetto del video e salvataggio.</translation>
        </message>
        <message>
            <source>Clipboard</source>
            <translation>Appunti</translation>
        </message>
        <message>
            <source>History, storage limits and excluded apps.</source>
            <translation>Cronologia, limiti di archiviazione e app escluse.</translation>
        </message>
        <message>
            <source>Shortcuts</source>
            <translation>Scorciatoie</translation>
        </message>
        <message>
            <source>Keyboard shortcuts for capture, tools and clipboard history.</source>
            <translation>Scorciatoie da tastiera per cattura, strumenti e cronologia degli appunti.</translation>
        </message>
        <message>
            <source>Permissions</source>
            <translation>Permessi</translation>
        </message>
        <message>
            <source>Manage the macOS permissions used by Vantorelle.</source>
            <translation>Gestisci i permessi del sistema usati da Vantorelle.</translation>
        </message>
    </context>
    <context>
        <name>SettingsView</name>
        <message>
            <source>Settings</source>
            <translation>Impostazioni</translation>
        </message>
        <message>
            <source>These settings will be available in a coming version.</source>
            <translation>Queste impostazioni saranno disponibili in una prossima versione.</translation>
        </message>
        <message>
            <source>Only Screen Recording is required. Other permissions can be enabled when you need the related features.</source>
            <translation>È richiesta solo la registrazione dello schermo. Gli altri permessi si possono attivare quando servono le funzioni relative.</translation>
        </message>
    </context>
    <context>
        <name>PermissionsList</name>
        <message>
            <source>Granted</source>
            <translation>Concesso</translation>
        </message>
        <message>
            <source>Asks every time</source>
            <translation>Chiede ogni volta</translation>
        </message>
        <message>
            <source>Not granted</source>
            <translation>Non concesso</translation>
        </message>
        <message>
            <source>Required</source>
            <translation>Obbligatorio</translation>
        </message>
        <message>
            <source>Open System Settings</source>
            <translation>Apri Impostazioni</translation>
        </message>
        <message>
            <source>Allow…</source>
            <translation>Consenti…</translation>
        </message>
    </context>
    <context>
        <name>ShortcutsSettingsView</name>
        <message>
            <source>Capture and recording</source>
            <translation>Cattura e registrazione</translation>
        </message>
        <message>
            <source>Tools</source>
            <translation>Strumenti</translation>
        </message>
        <message>
            <source>Clipboard</source>
            <translation>Appunti</translation>
        </message>
        <message>
            <source>Reset All</source>
            <translation>Ripristina tutto</translation>
        </message>
        <message>
            <source>No shortcut is set by default, so Vantorelle never takes over combinations used by other apps. If a shortcut doesn't respond, another app may already be using it.</source>
            <translation>Nessuna scorciatoia è impostata in partenza, così Vantorelle non prende mai combinazioni usate da altre app. Se una scorciatoia non risponde, un’altra app potrebbe già usarla.</translation>
        </message>
        <message>
            <source>Reset all shortcuts?</source>
            <translation>Ripristinare tutte le scorciatoie?</translation>
        </message>
        <message>
            <source>All custom shortcuts will be removed.</source>
            <translation>Tutte le scorciatoie personalizzate verranno rimosse.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
    </context>
    <context>
        <name>PreviewCloseDelay</name>
        <message>
            <source>Never</source>
            <translation>Mai</translation>
        </message>
        <message>
            <source>After 5 seconds</source>
            <translation>Dopo 5 secondi</translation>
        </message>
        <message>
            <source>After 10 seconds</source>
            <translation>Dopo 10 secondi</translation>
        </message>
        <message>
            <source>After 30 seconds</source>
            <translation>Dopo 30 secondi</translation>
        </message>
        <message>
            <source>After 1 minute</source>
            <translation>Dopo 1 minuto</translation>
        </message>
    </context>
    <context>
        <name>Permission</name>
        <message>
            <source>Screen &amp; System Audio Recording</source>
            <translation>Registrazione schermo e audio di sistema</translation>
        </message>
        <message>
            <source>Microphone</source>
            <translation>Microfono</translation>
        </message>
        <message>
            <source>Accessibility</source>
            <translation>Accessibilità</translation>
        </message>
        <message>
            <source>Paste from Other Apps</source>
            <translation>Incolla da altre app</translation>
        </message>
        <message>
            <source>Needed for every capture, recording, text recognition and scrolling capture.</source>
            <translation>Necessario per ogni cattura, registrazione, riconoscimento del testo e cattura a scorrimento.</translation>
        </message>
        <message>
            <source>Optional. Records your voice during screen recordings.</source>
            <translation>Facoltativo. Registra la tua voce durante le registrazioni dello schermo.</translation>
        </message>
        <message>
            <source>Optional. Scrolls for you during scrolling capture and pastes items from the clipboard history.</source>
            <translation>Facoltativo. Scorre al posto tuo durante la cattura a scorrimento e incolla elementi dalla cronologia degli appunti.</translation>
        </message>
        <message>
            <source>Optional. Lets the clipboard history save what you copy in other apps. Turn Vantorelle on in Paste from Other Apps, then reopen it.</source>
            <translation>Facoltativo. Permette alla cronologia degli appunti di salvare ciò che copi nelle altre app. Su X11 leggere gli appunti non richiede permessi; per incollare nelle altre app serve l'estensione XTEST del server X.</translation>
        </message>
    </context>
    <context>
        <name>ScreenshotKey</name>
        <message>
            <source>Save picture of screen as a file</source>
            <translation>Salva immagine dello schermo come file</translation>
        </message>
        <message>
            <source>Save picture of selected area as a file</source>
            <translation>Salva immagine dell’area selezionata come file</translation>
        </message>
        <message>
            <source>Screenshot and recording options</source>
            <translation>Opzioni di istantanea e registrazione</translation>
        </message>
    </context>
    <context>
        <name>CaptureSettingsView</name>
        <message>
            <source>Choose where Vantorelle saves your captures.</source>
            <translation>Scegli dove Vantorelle salva le tue catture.</translation>
        </message>
        <message>
            <source>Choose</source>
            <translation>Scegli</translation>
        </message>
        <message>
            <source>After capture</source>
            <translation>Dopo la cattura</translation>
        </message>
        <message>
            <source>Copy to clipboard</source>
            <translation>Copia negli appunti</translation>
        </message>
        <message>
            <source>Save automatically</source>
            <translation>Salva automaticamente</translation>
        </message>
        <message>
            <source>Open the editor after capture</source>
            <translation>Apri l’editor dopo la cattura</translation>
        </message>
        <message>
            <source>Show preview</source>
            <translation>Mostra anteprima</translation>
        </message>
        <message>
            <source>Close preview</source>
            <translation>Chiudi anteprima</translation>
        </message>
        <message>
            <source>The editor opens in place of the preview.</source>
            <translation>L’editor si apre al posto dell’anteprima.</translation>
        </message>
        <message>
            <source>Saving</source>
            <translation>Salvataggio</translation>
        </message>
        <message>
            <source>Choose…</source>
            <translation>Scegli…</translation>
        </message>
        <message>
            <source>Folder</source>
            <translation>Cartella</translation>
        </message>
        <message>
            <source>Use Default</source>
            <translation>Usa predefinita</translation>
        </message>
        <message>
            <source>Show in Finder</source>
            <translation>Mostra in File</translation>
        </message>
        <message>
            <source>Format</source>
            <translation>Formato</translation>
        </message>
        <message>
            <source>macOS asks for permission the first time Vantorelle saves to Desktop, Documents or Downloads.</source>
            <translation>Vantorelle salva solo nelle cartelle in cui puoi scrivere: scegline un’altra se il salvataggio non riesce.</translation>
        </message>
        <message>
            <source>Editable documents</source>
            <translation>Documenti modificabili</translation>
        </message>
        <message>
            <source>Keep an editable document</source>
            <translation>Conserva un documento modificabile</translation>
        </message>
        <message>
            <source>Delete Stored Documents…</source>
            <translation>Elimina documenti conservati…</translation>
        </message>
        <message>
            <source>Delete all stored documents?</source>
            <translation>Eliminare tutti i documenti conservati?</translation>
        </message>
        <message>
            <source>The captures stay, but their annotations can no longer be edited.</source>
            <translation>Le catture restano, ma le loro annotazioni non si potranno più modificare.</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Elimina</translation>
        </message>
        <message>
            <source>Hide during capture</source>
            <translation>Nascondi durante la cattura</translation>
        </message>
        <message>
            <source>Desktop icons</source>
            <translation>Icone della scrivania</translation>
        </message>
        <message>
            <source>Desktop widgets</source>
            <translation>Widget della scrivania</translation>
        </message>
        <message>
            <source>Capture Text</source>
            <translation>Cattura testo</translation>
        </message>
        <message>
            <source>Join lines</source>
            <translation>Unisci le righe</translation>
        </message>
        <message>
            <source>Capture Text copies the text in an area or a window, or what a QR code or barcode holds. With lines joined, the lines of a paragraph become one; otherwise each line of the image stays a line.</source>
            <translation>Cattura testo copia il testo di un’area o di una finestra, o il contenuto di un codice QR o a barre. Con le righe unite, le righe di un paragrafo diventano una; altrimenti ogni riga dell’immagine resta una riga.</translation>
        </message>
        <message>
            <source>Pins</source>
            <translation>Fissati</translation>
        </message>
        <message>
            <source>Reopen pins at launch</source>
            <translation>Riapri i fissati all’avvio</translation>
        </message>
        <message>
            <source>Pin a capture from its preview, from the editor's Window menu, or with Capture and Pin: it floats above other windows, on every desktop. Right-click a pin for its options.</source>
            <translation>Fissa una cattura dalla sua anteprima, dal menu Finestra dell’editor o con Cattura e fissa: resta sopra le altre finestre, su ogni scrivania. Fai clic destro su un fissato per le sue opzioni.</translation>
        </message>
        <message>
            <source>Windows</source>
            <translation>Finestre</translation>
        </message>
        <message>
            <source>Include the window's shadow</source>
            <translation>Includi l’ombra della finestra</translation>
        </message>
        <message>
            <source>To capture a window, click it while selecting an area, or use Capture Window. The shadow is kept on a transparent background in PNG; JPEG and HEIC put it on white.</source>
            <translation>Per catturare una finestra, fai clic su di essa mentre selezioni un’area, o usa Cattura finestra. L’ombra resta su uno sfondo trasparente in PNG; JPEG e HEIC la mettono sul bianco.</translation>
        </message>
        <message>
            <source>Captures stay only in the editor: save or copy them from there before closing it.</source>
            <translation>Le catture restano solo nell’editor: salvale o copiale da lì prima di chiuderlo.</translation>
        </message>
        <message>
            <source>Captures stay only in the preview: save or copy them from there before it closes.</source>
            <translation>Le catture restano solo nell’anteprima: salvale o copiale da lì prima che si chiuda.</translation>
        </message>
        <message>
            <source>With all three turned off, captures aren't kept anywhere.</source>
            <translation>Con tutte e tre disattivate, le catture non vengono conservate da nessuna parte.</translation>
        </message>
        <message>
            <source>Vantorelle keeps the original and the annotations of each saved capture in a folder of its own: to edit them again, open the image with Vantorelle (Open With in Finder). A document goes when its image is deleted.</source>
            <translation>Vantorelle conserva l’originale e le annotazioni di ogni cattura salvata in una sua cartella: per modificarle di nuovo, apri l’immagine con Vantorelle (Apri con nel gestore file). Un documento se ne va quando la sua immagine viene eliminata.</translation>
        </message>
        <message>
            <source>Documents already kept stay until their image is deleted, or until you delete them.</source>
            <translation>I documenti già conservati restano finché la loro immagine non viene eliminata, o finché non li elimini tu.</translation>
        </message>
        <message>
            <source>Open pins are kept in Vantorelle's own folder, so they come back after a restart or an update. Closing a pin deletes its image.</source>
            <translation>I fissati aperti sono conservati nella cartella di Vantorelle, così tornano dopo un riavvio o un aggiornamento. Chiudere un fissato ne elimina l’immagine.</translation>
        </message>
        <message>
            <source>Pins close when you quit Vantorelle, and nothing is kept.</source>
            <translation>I fissati si chiudono quando esci da Vantorelle, e non si conserva nulla.</translation>
        </message>
    </context>
    <context>
        <name>GeneralSettingsView</name>
        <message>
            <source>Updates</source>
            <translation>Aggiornamenti</translation>
        </message>
        <message>
            <source>Check for updates automatically</source>
            <translation>Controlla automaticamente gli aggiornamenti</translation>
        </message>
        <message>
            <source>Check for Updates…</source>
            <translation>Controlla aggiornamenti…</translation>
        </message>
        <message>
            <source>Once a day, Vantorelle downloads the list of its versions from its maker. The request carries the versions of Vantorelle and of its updater and the language of its interface.</source>
            <translation>Una volta al giorno Vantorelle scarica dal suo produttore l'elenco delle sue versioni. La richiesta riporta le versioni di Vantorelle e del suo aggiornatore e la lingua della sua interfaccia.</translation>
        </message>
        <message>
            <source>Language</source>
            <translation>Lingua</translation>
        </message>
        <message>
            <source>Same as macOS</source>
            <translation>Come il sistema</translation>
        </message>
        <message>
            <source>Vantorelle changes language when it relaunches.</source>
            <translation>Vantorelle cambia lingua quando si riavvia.</translation>
        </message>
        <message>
            <source>Finish the recording or the scrolling capture first.</source>
            <translation>Termina prima la registrazione o la cattura a scorrimento.</translation>
        </message>
        <message>
            <source>Relaunch Now</source>
            <translation>Riavvia ora</translation>
        </message>
        <message>
            <source>The same choice is in System Settings › General › Language &amp; Region › Applications.</source>
            <translation>La lingua del sistema si sceglie nelle impostazioni della lingua del desktop.</translation>
        </message>
        <message>
            <source>Startup</source>
            <translation>Avvio</translation>
        </message>
        <message>
            <source>Open at login</source>
            <translation>Apri al login</translation>
        </message>
        <message>
            <source>Couldn't change the login item: %1</source>
            <translation>Impossibile modificare l’avvio al login: %1</translation>
        </message>
        <message>
            <source>Application</source>
            <translation>Applicazione</translation>
        </message>
        <message>
            <source>Version</source>
            <translation>Versione</translation>
        </message>
        <message>
            <source>Vantorelle is free. If you'd like to support the project and help us keep it maintained, you can buy us a coffee.</source>
            <translation>Vantorelle è gratuito. Se vuoi sostenere il progetto e aiutarci a mantenerlo, puoi offrirci un caffè.</translation>
        </message>
        <message>
            <source>Buy Me a Coffee</source>
            <translation>Offrici un caffè</translation>
        </message>
        <message>
            <source>About Vantorelle</source>
            <translation>Informazioni su Vantorelle</translation>
        </message>
    </context>
    <context>
        <name>MenuBarContent</name>
        <message>
            <source>Terms of Use…</source>
            <translation>Condizioni d’uso…</translation>
        </message>
        <message>
            <source>Quit Vantorelle</source>
            <translation>Esci da Vantorelle</translation>
        </message>
        <message>
            <source>Install Update…</source>
            <translation>Installa aggiornamento…</translation>
        </message>
        <message>
            <source>Capture Area</source>
            <translation>Cattura area</translation>
        </message>
        <message>
            <source>Capture Window</source>
            <translation>Cattura finestra</translation>
        </message>
        <message>
            <source>Capture Full Screen</source>
            <translation>Cattura schermo intero</translation>
        </message>
        <message>
            <source>Scrolling Capture</source>
            <translation>Cattura a scorrimento</translation>
        </message>
        <message>
            <source>Finish Scrolling Capture</source>
            <translation>Termina cattura a scorrimento</translation>
        </message>
        <message>
            <source>Cancel Scrolling Capture</source>
            <translation>Annulla cattura a scorrimento</translation>
        </message>
        <message>
            <source>Record Screen</source>
            <translation>Registra schermo</translation>
        </message>
        <message>
            <source>Stop Recording</source>
            <translation>Interrompi registrazione</translation>
        </message>
        <message>
            <source>Pause Recording</source>
            <translation>Metti in pausa la registrazione</translation>
        </message>
        <message>
            <source>Resume Recording</source>
            <translation>Riprendi registrazione</translation>
        </message>
        <message>
            <source>Restart Recording…</source>
            <translation>Ricomincia registrazione…</translation>
        </message>
        <message>
            <source>Discard Recording…</source>
            <translation>Scarta registrazione…</translation>
        </message>
        <message>
            <source>Audio</source>
            <translation>Audio</translation>
        </message>
        <message>
            <source>Capture Text (OCR)</source>
            <translation>Cattura testo (OCR)</translation>
        </message>
        <message>
            <source>Capture and Pin</source>
            <translation>Cattura e fissa</translation>
        </message>
        <message>
            <source>Clipboard History</source>
            <translation>Cronologia appunti</translation>
        </message>
        <message>
            <source>Make Pins Clickable</source>
            <translation>Rendi cliccabili le catture fissate</translation>
        </message>
        <message>
            <source>Close All Pins</source>
            <translation>Chiudi tutte le catture fissate</translation>
        </message>
        <message>
            <source>Open…</source>
            <translation>Apri…</translation>
        </message>
        <message>
            <source>Settings…</source>
            <translation>Impostazioni…</translation>
        </message>
        <message>
            <source>Check for Updates…</source>
            <translation>Controlla aggiornamenti…</translation>
        </message>
        <message>
            <source>Help</source>
            <translation>Aiuto</translation>
        </message>
        <message>
            <source>%1 Help</source>
            <translation>Aiuto di %1</translation>
        </message>
        <message>
            <source>About Vantorelle</source>
            <translation>Informazioni su Vantorelle</translation>
        </message>
        <message>
            <source>Permissions…</source>
            <translation>Permessi…</translation>
        </message>
        <message>
            <source>Report a Problem…</source>
            <translation>Segnala un problema…</translation>
        </message>
        <message>
            <source>Copy Diagnostics</source>
            <translation>Copia diagnostica</translation>
        </message>
        <message>
            <source>Buy Me a Coffee</source>
            <translation>Offrimi un caffè</translation>
        </message>
        <message>
            <source>Privacy</source>
            <translation>Privacy</translation>
        </message>
        <message>
            <source>Terms of Use</source>
            <translation>Condizioni d’uso</translation>
        </message>
        <message>
            <source>Diagnostics copied</source>
            <translation>Diagnostica copiata</translation>
        </message>
        <message>
            <source>Paste them into an email to %1.</source>
            <translation>Incollala in un’email a %1.</translation>
        </message>
        <message>
            <source>Diagnostics couldn't be copied</source>
            <translation>Impossibile copiare la diagnostica</translation>
        </message>
        <message>
            <source>Vantorelle couldn't read its log or put it on the clipboard. Try again in a moment.</source>
            <translation>Vantorelle non è riuscito a leggere il suo registro o a metterlo negli appunti. Riprova tra poco.</translation>
        </message>
    </context>
    <context>
        <name>RecordingAudioMenu</name>
        <message>
            <source>Mac Sound</source>
            <translation>Audio di sistema</translation>
        </message>
    </context>
    <context>
        <name>MicrophonePicker</name>
        <message>
            <source>Microphone</source>
            <translation>Microfono</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Nessuno</translation>
        </message>
        <message>
            <source> (not connected)</source>
            <translation> (non collegato)</translation>
        </message>
    </context>
    <context>
        <name>ClipboardMenu</name>
        <message>
            <source>Open Clipboard History…</source>
            <translation>Apri cronologia appunti…</translation>
        </message>
        <message>
            <source>Opening…</source>
            <translation>Apertura…</translation>
        </message>
        <message>
            <source>Couldn't open the clipboard history</source>
            <translation>Impossibile aprire la cronologia appunti</translation>
        </message>
        <message>
            <source>Nothing copied yet</source>
            <translation>Ancora nulla di copiato</translation>
        </message>
        <message>
            <source>Clear History…</source>
            <translation>Cancella cronologia…</translation>
        </message>
        <message>
            <source>Paused</source>
            <translation>In pausa</translation>
        </message>
        <message>
            <source>Paused until %1</source>
            <translation>In pausa fino alle %1</translation>
        </message>
        <message>
            <source>Resume</source>
            <translation>Riprendi</translation>
        </message>
        <message>
            <source>Pause</source>
            <translation>Pausa</translation>
        </message>
        <message>
            <source>For 15 Minutes</source>
            <translation>Per 15 minuti</translation>
        </message>
        <message>
            <source>For 1 Hour</source>
            <translation>Per 1 ora</translation>
        </message>
        <message>
            <source>Until I Resume</source>
            <translation>Finché non riprendo</translation>
        </message>
        <message>
            <source>Copies can't be saved (%1)</source>
            <translation>Impossibile salvare le copie (%1)</translation>
        </message>
    </context>
    <context>
        <name>OnboardingView</name>
        <message>
            <source>Welcome to Vantorelle</source>
            <translation>Benvenuto in Vantorelle</translation>
        </message>
        <message>
            <source>Vantorelle needs a few permissions. Only Screen Recording is required; you can grant the others later in Settings.</source>
            <translation>Vantorelle ha bisogno di alcuni permessi. È richiesta solo la registrazione dello schermo; gli altri puoi concederli più tardi nelle Impostazioni.</translation>
        </message>
        <message>
            <source>After you allow Screen Recording, macOS may ask to quit and reopen Vantorelle.</source>
            <translation>La cattura dello schermo richiede una sessione X11. Se hai cambiato sessione o impostazioni dello schermo, riavvia Vantorelle.</translation>
        </message>
        <message>
            <source>Relaunch Vantorelle</source>
            <translation>Riavvia Vantorelle</translation>
        </message>
        <message>
            <source>Later</source>
            <translation>Più tardi</translation>
        </message>
        <message>
            <source>Continue</source>
            <translation>Continua</translation>
        </message>
    </context>
    <context>
        <name>UpdateWindow</name>
        <message>
            <source>Software Update</source>
            <translation>Aggiornamento software</translation>
        </message>
        <message>
            <source>Vantorelle %1 is available</source>
            <translation>È disponibile Vantorelle %1</translation>
        </message>
        <message>
            <source>You have version %1.</source>
            <translation>Hai la versione %1.</translation>
        </message>
        <message>
            <source>Download page</source>
            <translation>Pagina di download</translation>
        </message>
        <message>
            <source>You're up to date</source>
            <translation>Sei aggiornato</translation>
        </message>
        <message>
            <source>Vantorelle %1 is the newest version available.</source>
            <translation>Vantorelle %1 è la versione più recente disponibile.</translation>
        </message>
        <message>
            <source>Couldn't check for updates</source>
            <translation>Impossibile cercare aggiornamenti</translation>
        </message>
    </context>
    <context>
        <name>RecordingCoordinator</name>
        <message>
            <source>Select an area, a window or a screen to record</source>
            <translation>Seleziona un'area, una finestra o uno schermo da registrare</translation>
        </message>
        <message>
            <source>Drag to select an area, or click a window. Return records the whole screen, Escape cancels.</source>
            <translation>Trascina per selezionare un'area o fai clic su una finestra. Invio registra l'intero schermo, Esc annulla.</translation>
        </message>
        <message>
            <source>Stop Recording</source>
            <translation>Interrompi registrazione</translation>
        </message>
        <message>
            <source>Pause Recording</source>
            <translation>Metti in pausa la registrazione</translation>
        </message>
        <message>
            <source>Resume Recording</source>
            <translation>Riprendi la registrazione</translation>
        </message>
        <message>
            <source>Restart Recording…</source>
            <translation>Ricomincia la registrazione…</translation>
        </message>
        <message>
            <source>Discard Recording…</source>
            <translation>Scarta la registrazione…</translation>
        </message>
        <message>
            <source>Discard the recording?</source>
            <translation>Scartare la registrazione?</translation>
        </message>
        <message>
            <source>Restart the recording?</source>
            <translation>Ricominciare la registrazione?</translation>
        </message>
        <message>
            <source>What was recorded so far is discarded, and no file is kept.</source>
            <translation>Quanto registrato finora viene scartato e non resta alcun file.</translation>
        </message>
        <message>
            <source>What was recorded so far is discarded, and the countdown starts again on the same area.</source>
            <translation>Quanto registrato finora viene scartato e il conto alla rovescia riparte sulla stessa area.</translation>
        </message>
        <message>
            <source>Discard</source>
            <translation>Scarta</translation>
        </message>
        <message>
            <source>Restart</source>
            <translation>Ricomincia</translation>
        </message>
        <message>
            <source>Continue Recording</source>
            <translation>Continua a registrare</translation>
        </message>
        <message>
            <source>Vantorelle can't use the microphone</source>
            <translation>Vantorelle non può usare il microfono</translation>
        </message>
        <message>
            <source>Allow it in System Settings › Privacy &amp; Security › Microphone, then choose the microphone again.</source>
            <translation>Controlla nelle impostazioni audio del desktop che il server audio sia in funzione, poi scegli di nuovo il microfono.</translation>
        </message>
        <message>
            <source>Open System Settings</source>
            <translation>Apri le impostazioni audio</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Couldn't record the screen</source>
            <translation>Impossibile registrare lo schermo</translation>
        </message>
        <message>
            <source>Vantorelle can't record the screen without the Screen Recording permission.</source>
            <translation>Vantorelle non può registrare lo schermo senza accesso al display X11.</translation>
        </message>
        <message>
            <source>The display isn't available any more.</source>
            <translation>Lo schermo non è più disponibile.</translation>
        </message>
        <message>
            <source>The recording stopped before anything was recorded.</source>
            <translation>La registrazione si è interrotta prima che venisse registrato qualcosa.</translation>
        </message>
        <message>
            <source>The recording stopped on its own</source>
            <translation>La registrazione si è interrotta da sola</translation>
        </message>
        <message>
            <source>What was recorded until then is saved.</source>
            <translation>Quanto registrato fino ad allora è salvato.</translation>
        </message>
        <message>
            <source>Recorded without your voice</source>
            <translation>Registrato senza la tua voce</translation>
        </message>
        <message>
            <source>Vantorelle isn't allowed to use the microphone.</source>
            <translation>Vantorelle non ha potuto raggiungere il server audio per il microfono.</translation>
        </message>
        <message>
            <source>%1 wasn't connected.</source>
            <translation>%1 non era collegato.</translation>
        </message>
        <message>
            <source>The microphone stopped</source>
            <translation>Il microfono si è fermato</translation>
        </message>
        <message>
            <source>Nothing came from the microphone after %1: from there on, the video has no voice.</source>
            <translation>Dal microfono non è arrivato nulla dopo %1: da lì in poi il video non ha voce.</translation>
        </message>
    </context>
    <context>
        <name>CountdownPanel</name>
        <message>
            <source>Press Esc to cancel</source>
            <translation>Premi Esc per annullare</translation>
        </message>
        <message>
            <source>Recording countdown</source>
            <translation>Conto alla rovescia della registrazione</translation>
        </message>
        <message>
            <source>Recording starts in %1 seconds. Press Escape to cancel.</source>
            <translation>La registrazione inizia tra %1 secondi. Premi Esc per annullare.</translation>
        </message>
    </context>
    <context>
        <name>RecordingStatusItem</name>
        <message>
            <source>Stop Recording (paused)</source>
            <translation>Interrompi registrazione (in pausa)</translation>
        </message>
    </context>
    <context>
        <name>ScreenshotKeysSettingsRow</name>
        <message>
            <source>macOS Screenshot Keys</source>
            <translation>Tasti delle schermate</translation>
        </message>
        <message>
            <source>Instead of macOS screenshots: full screen, area and recording.</source>
            <translation>Al posto dei tasti delle schermate del desktop: schermo intero, area e registrazione.</translation>
        </message>
        <message>
            <source>⇧⌘3, ⇧⌘4 and ⇧⌘5 for Vantorelle</source>
            <translation>Super+Shift+3, Super+Shift+4 e Super+Shift+5 per Vantorelle</translation>
        </message>
        <message>
            <source>Use the macOS Keys…</source>
            <translation>Usa i tasti delle schermate…</translation>
        </message>
        <message>
            <source>⇧⌘3 full screen, ⇧⌘4 area and ⇧⌘5 recording go to Vantorelle.</source>
            <translation>Super+Shift+3 schermo intero, Super+Shift+4 area e Super+Shift+5 registrazione vanno a Vantorelle.</translation>
        </message>
        <message>
            <source>macOS uses %1 again for its screenshots.</source>
            <translation>Un altro programma usa di nuovo %1.</translation>
        </message>
        <message>
            <source>Open Keyboard Settings</source>
            <translation>Apri impostazioni tastiera</translation>
        </message>
    </context>
    <context>
        <name>ScreenshotKeysWelcomeRow</name>
        <message>
            <source>Screenshot Keys</source>
            <translation>Tasti delle schermate</translation>
        </message>
        <message>
            <source>Optional. Use ⇧⌘3, ⇧⌘4 and ⇧⌘5 for Vantorelle instead of macOS screenshots: full screen, area and recording.</source>
            <translation>Facoltativo. Usa Super+Shift+3, Super+Shift+4 e Super+Shift+5 per Vantorelle al posto dei tasti delle schermate del desktop: schermo intero, area e registrazione.</translation>
        </message>
        <message>
            <source>Keys Assigned</source>
            <translation>Tasti assegnati</translation>
        </message>
        <message>
            <source>Set Up…</source>
            <translation>Configura…</translation>
        </message>
    </context>
    <context>
        <name>ScreenshotKeysPanel</name>
        <message>
            <source>Use ⇧⌘3, ⇧⌘4 and ⇧⌘5 with Vantorelle</source>
            <translation>Usa Super+Shift+3, Super+Shift+4 e Super+Shift+5 con Vantorelle</translation>
        </message>
        <message>
            <source>1. Turn them off in macOS</source>
            <translation>1. Liberali nel desktop</translation>
        </message>
        <message>
            <source>In System Settings › Keyboard › Keyboard Shortcuts… › Screenshots, uncheck these three items:</source>
            <translation>Nelle impostazioni della tastiera del desktop, o nel programma che li usa, togli questi tre tasti:</translation>
        </message>
        <message>
            <source>Open Keyboard Settings</source>
            <translation>Apri impostazioni tastiera</translation>
        </message>
        <message>
            <source>This list updates by itself.</source>
            <translation>Questo elenco si aggiorna da solo.</translation>
        </message>
        <message>
            <source>2. What changes in Vantorelle</source>
            <translation>2. Cosa cambia in Vantorelle</translation>
        </message>
        <message>
            <source>If another screenshot app uses these keys, remove them there too: Vantorelle can't tell.</source>
            <translation>Se un’altra app per le schermate usa questi tasti, toglili anche lì: Vantorelle non sempre può accorgersene.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Use These Keys</source>
            <translation>Usa questi tasti</translation>
        </message>
        <message>
            <source>All set.</source>
            <translation>Tutto pronto.</translation>
        </message>
        <message>
            <source>Turns on when you turn off the last item.</source>
            <translation>Si attiva quando liberi l’ultimo tasto.</translation>
        </message>
        <message>
            <source>Turns on when the three items are off.</source>
            <translation>Si attiva quando i tre tasti sono liberi.</translation>
        </message>
        <message>
            <source>%1, %2: still on</source>
            <translation>%1, %2: ancora in uso</translation>
        </message>
        <message>
            <source>%1, %2: off</source>
            <translation>%1, %2: libero</translation>
        </message>
        <message>
            <source>Still on</source>
            <translation>Ancora in uso</translation>
        </message>
        <message>
            <source>Off</source>
            <translation>Libero</translation>
        </message>
        <message>
            <source>none</source>
            <translation>nessuna</translation>
        </message>
        <message>
            <source>stays</source>
            <translation>resta</translation>
        </message>
        <message>
            <source>%1: stays %2</source>
            <translation>%1: resta %2</translation>
        </message>
        <message>
            <source>%1: %2 becomes %3</source>
            <translation>%1: %2 diventa %3</translation>
        </message>
        <message>
            <source>%1: loses %2</source>
            <translation>%1: perde %2</translation>
        </message>
        <message>
            <source>%1: gets %2</source>
            <translation>%1: riceve %2</translation>
        </message>
        <message>
            <source>Used by another program</source>
            <translation>Usato da un altro programma</translation>
        </message>
        <message>
            <source>No desktop shortcut</source>
            <translation>Nessuna scorciatoia del desktop</translation>
        </message>
    </context>
    <context>
        <name>TrimCoordinator</name>
        <message>
            <source>The operation couldn't be completed. %1</source>
            <translation>Impossibile completare l’operazione. %1</translation>
        </message>
        <message>
            <source>Couldn't open “%1”</source>
            <translation>Impossibile aprire “%1”</translation>
        </message>
        <message>
            <source>trimmed</source>
            <translation>tagliato</translation>
        </message>
        <message>
            <source>Couldn't save the trimmed video</source>
            <translation>Impossibile salvare il video tagliato</translation>
        </message>
        <message>
            <source>The video wasn't replaced</source>
            <translation>Il video non è stato sostituito</translation>
        </message>
        <message>
            <source>This disk has no Trash, so the whole video stays where it is and the trimmed part was saved as a new video beside it.</source>
            <translation>Questo disco non ha un Cestino: il video intero resta dov’è e la parte tagliata è stata salvata come nuovo video accanto.</translation>
        </message>
        <message>
            <source>Couldn't make the GIF</source>
            <translation>Impossibile creare la GIF</translation>
        </message>
        <message>
            <source>Save the trimmed part?</source>
            <translation>Salvare la parte tagliata?</translation>
        </message>
        <message>
            <source>You can save it as a new video beside this one, or replace this one with it: the whole video goes to the Trash.</source>
            <translation>Puoi salvarla come nuovo video accanto a questo, oppure sostituire questo video: quello intero va nel Cestino.</translation>
        </message>
        <message>
            <source>New Video</source>
            <translation>Nuovo video</translation>
        </message>
        <message>
            <source>Replace</source>
            <translation>Sostituisci</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
    </context>
    <context>
        <name>TrimWindowController</name>
        <message>
            <source>Small (%1 px)</source>
            <translation>Piccola (%1 px)</translation>
        </message>
        <message>
            <source>Medium (%1 px)</source>
            <translation>Media (%1 px)</translation>
        </message>
        <message>
            <source>Large (%1 px)</source>
            <translation>Grande (%1 px)</translation>
        </message>
        <message>
            <source>Trim</source>
            <translation>Taglia</translation>
        </message>
        <message>
            <source>GIF Size</source>
            <translation>Dimensione GIF</translation>
        </message>
        <message>
            <source>Save as GIF</source>
            <translation>Salva come GIF</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Salva</translation>
        </message>
    </context>
    <context>
        <name>GIFProgressView</name>
        <message>
            <source>Making the GIF…</source>
            <translation>Creazione della GIF…</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
    </context>
    <context>
        <name>TrimBar</name>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
    </context>
    <context>
        <name>EditorWindowController</name>
        <message>
            <source>Edit</source>
            <translation>Modifica</translation>
        </message>
        <message>
            <source>Undo</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Redo</source>
            <translation>Ripeti</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Copia</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Elimina</translation>
        </message>
    </context>
    <context>
        <name>ScrollingBarPanel</name>
        <message>
            <source>Scrolling capture</source>
            <translation>Cattura a scorrimento</translation>
        </message>
        <message>
            <source>Scroll for Me</source>
            <translation>Scorri per me</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Done</source>
            <translation>Fine</translation>
        </message>
        <message>
            <source>Scroll down</source>
            <translation>Scorri verso il basso</translation>
        </message>
        <message>
            <source>%1 px tall</source>
            <translation>%1 px di altezza</translation>
        </message>
        <message>
            <source>Scroll back up a little</source>
            <translation>Torna un po' più su</translation>
        </message>
        <message>
            <source>Scroll further back up</source>
            <translation>Torna ancora più su</translation>
        </message>
        <message>
            <source>Back on track</source>
            <translation>Di nuovo in pista</translation>
        </message>
        <message>
            <source>Scrolling by itself: move the pointer to stop</source>
            <translation>Scorre da sola: muovi il puntatore per fermarla</translation>
        </message>
        <message>
            <source>Scroll for Me needs Accessibility</source>
            <translation>Scorri per me richiede l'Accessibilità</translation>
        </message>
        <message>
            <source>It doesn't scroll by itself here: scroll it</source>
            <translation>Qui non scorre da sola: scorri tu</translation>
        </message>
        <message>
            <source>Getting ready…</source>
            <translation>Preparazione in corso…</translation>
        </message>
    </context>
    <context>
        <name>ScrollingCoordinator</name>
        <message>
            <source>Select the area that scrolls, or a window</source>
            <translation>Seleziona l'area che scorre, o una finestra</translation>
        </message>
        <message>
            <source>Finish Scrolling Capture</source>
            <translation>Termina la cattura a scorrimento</translation>
        </message>
        <message>
            <source>The scrolling capture stopped at its limit</source>
            <translation>La cattura a scorrimento si è fermata al suo limite</translation>
        </message>
        <message>
            <source>Images can be up to %1 pixels tall: what was captured until then is kept.</source>
            <translation>Le immagini possono essere alte al massimo %1 pixel: quanto catturato fino a quel punto viene conservato.</translation>
        </message>
        <message>
            <source>The scrolling capture may be missing part of the page</source>
            <translation>La cattura a scorrimento potrebbe non contenere parte della pagina</translation>
        </message>
        <message>
            <source>It lost its place on the page after about %1 px and did not find it again: the page may go on below the image.</source>
            <translation>Ha perso il segno sulla pagina dopo circa %1 px e non l'ha ritrovato: la pagina può continuare sotto l'immagine.</translation>
        </message>
        <message>
            <source>Part of the page after about %1 px may be missing or doubled: check the image before you use it.</source>
            <translation>Una parte della pagina dopo circa %1 px può mancare o essere ripetuta: controlla l'immagine prima di usarla.</translation>
        </message>
        <message>
            <source>The display isn't available any more.</source>
            <translation>Il monitor non è più disponibile.</translation>
        </message>
        <message>
            <source>Vantorelle can't capture the screen without the Screen Recording permission.</source>
            <translation>Vantorelle non può catturare lo schermo senza il permesso di Registrazione schermo.</translation>
        </message>
        <message>
            <source>Nothing came from the screen.</source>
            <translation>Dallo schermo non è arrivato nulla.</translation>
        </message>
        <message>
            <source>Couldn't make the scrolling capture</source>
            <translation>Impossibile eseguire la cattura a scorrimento</translation>
        </message>
        <message>
            <source>It lost its place on the page and did not find it again: the image ends where it was lost.</source>
            <translation>Ha perso il segno sulla pagina e non l'ha ritrovato: l'immagine finisce dove l'ha perso.</translation>
        </message>
        <message>
            <source>Some frames do not match the stitched image: check it before you use it.</source>
            <translation>Alcuni fotogrammi non corrispondono all'immagine unita: controllala prima di usarla.</translation>
        </message>
    </context>
    <context>
        <name>RecordingSettingsView</name>
        <message>
            <source>Recording</source>
            <translation>Registrazione</translation>
        </message>
        <message>
            <source>Countdown</source>
            <translation>Conto alla rovescia</translation>
        </message>
        <message>
            <source>Frame rate</source>
            <translation>Fotogrammi al secondo</translation>
        </message>
        <message>
            <source>Resolution</source>
            <translation>Risoluzione</translation>
        </message>
        <message>
            <source>Select an area, click a window to record its part of the screen, or click the desktop to record the whole display. To stop, click Stop in the menu bar or press the shortcut again; to pause, restart or discard, use the Vantorelle menu. Sharp keeps every pixel of a Retina display; Balanced and Light make smaller files, with softer text. 30 frames per second also make smaller files.</source>
            <translation>Seleziona un’area, fai clic su una finestra per registrarne la parte di schermo, oppure fai clic sulla scrivania per registrare l’intero schermo. Per fermare, fai clic su Ferma nell’area di notifica o premi di nuovo la scorciatoia; per mettere in pausa, ricominciare o scartare, usa il menu di Vantorelle. Nitida conserva ogni pixel di uno schermo ad alta risoluzione; Bilanciata e Leggera producono file più piccoli, con testo più morbido. Anche 30 fotogrammi al secondo producono file più piccoli.</translation>
        </message>
        <message>
            <source>In the video</source>
            <translation>Nel video</translation>
        </message>
        <message>
            <source>Show the pointer</source>
            <translation>Mostra il puntatore</translation>
        </message>
        <message>
            <source>Show clicks</source>
            <translation>Mostra i clic</translation>
        </message>
        <message>
            <source>Audio</source>
            <translation>Audio</translation>
        </message>
        <message>
            <source>Record the Mac's sound</source>
            <translation>Registra l’audio del computer</translation>
        </message>
        <message>
            <source>The sound of every app except Vantorelle, and your voice, each in a track of its own, your voice first. QuickTime plays them together; some apps, such as browsers, play only the first. While paused, nothing is recorded. The same choices are in the Vantorelle menu, under Record Screen.</source>
            <translation>L’audio di ogni app tranne Vantorelle e la tua voce, ciascuno in una traccia a sé, prima la tua voce. I programmi di montaggio video le usano insieme; molti lettori e i browser riproducono solo la prima. Durante la pausa non si registra nulla. Le stesse scelte sono nel menu di Vantorelle, sotto Registra schermo.</translation>
        </message>
        <message>
            <source>Saving</source>
            <translation>Salvataggio</translation>
        </message>
        <message>
            <source>Folder</source>
            <translation>Cartella</translation>
        </message>
        <message>
            <source>Recordings are saved as MP4 in the capture folder, even with automatic saving turned off. The folder, and the desktop icons and widgets to hide, are set in Capture.</source>
            <translation>Le registrazioni sono salvate in MP4 nella cartella delle catture, anche con il salvataggio automatico disattivato. La cartella, e le icone e i widget della scrivania da nascondere, si impostano in Cattura.</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Nessuno</translation>
        </message>
        <message>
            <source>3 seconds</source>
            <translation>3 secondi</translation>
        </message>
        <message>
            <source>5 seconds</source>
            <translation>5 secondi</translation>
        </message>
        <message>
            <source>10 seconds</source>
            <translation>10 secondi</translation>
        </message>
        <message>
            <source>30 per second</source>
            <translation>30 al secondo</translation>
        </message>
        <message>
            <source>60 per second</source>
            <translation>60 al secondo</translation>
        </message>
        <message>
            <source>Sharp</source>
            <translation>Nitida</translation>
        </message>
        <message>
            <source>Balanced</source>
            <translation>Bilanciata</translation>
        </message>
        <message>
            <source>Light</source>
            <translation>Leggera</translation>
        </message>
    </context>
    <context>
        <name>ClipboardSettingsView</name>
        <message>
            <source>Choose the apps whose copies Vantorelle never keeps.</source>
            <translation>Scegli le app le cui copie Vantorelle non conserva mai.</translation>
        </message>
        <message>
            <source>Applications (*.desktop)</source>
            <translation>Applicazioni (*.desktop)</translation>
        </message>
        <message>
            <source>Add</source>
            <translation>Aggiungi</translation>
        </message>
        <message>
            <source>Keep clipboard history</source>
            <translation>Conserva la cronologia degli appunti</translation>
        </message>
        <message>
            <source>Open System Settings</source>
            <translation>Apri Impostazioni</translation>
        </message>
        <message>
            <source>macOS asks before each read, so nothing is kept.</source>
            <translation>Il sistema chiede il permesso prima di ogni lettura, quindi non si conserva nulla.</translation>
        </message>
        <message>
            <source>Resume</source>
            <translation>Riprendi</translation>
        </message>
        <message>
            <source>What you copy, text, images and files, is kept so you can copy it again from Vantorelle's menu. It stays on this Mac, encrypted, in Vantorelle's own folder. What you copy in password managers is never kept.</source>
            <translation>Ciò che copi, testi, immagini e file, viene conservato perché tu possa copiarlo di nuovo dal menu di Vantorelle. Resta su questo computer, cifrato, nella cartella di Vantorelle. Ciò che copi nei gestori di password non viene mai conservato.</translation>
        </message>
        <message>
            <source>What is kept</source>
            <translation>Cosa si conserva</translation>
        </message>
        <message>
            <source>Items to keep</source>
            <translation>Elementi da conservare</translation>
        </message>
        <message>
            <source>Keep for</source>
            <translation>Conserva per</translation>
        </message>
        <message>
            <source>Limit the space</source>
            <translation>Limita lo spazio</translation>
        </message>
        <message>
            <source>Space</source>
            <translation>Spazio</translation>
        </message>
        <message>
            <source>Items kept</source>
            <translation>Elementi conservati</translation>
        </message>
        <message>
            <source>Space in use</source>
            <translation>Spazio occupato</translation>
        </message>
        <message>
            <source>Lowering a limit deletes what goes over it at once. When the space runs out, the oldest images go first. A text over 1 MB or an image over 25 MB isn't kept.</source>
            <translation>Abbassando un limite, ciò che lo supera viene eliminato subito. Quando lo spazio finisce, se ne vanno per prime le immagini più vecchie. Un testo oltre 1 MB o un’immagine oltre 25 MB non viene conservato.</translation>
        </message>
        <message>
            <source>Menu and window</source>
            <translation>Menu e finestra</translation>
        </message>
        <message>
            <source>Items in the menu</source>
            <translation>Elementi nel menu</translation>
        </message>
        <message>
            <source>Allowed</source>
            <translation>Consentito</translation>
        </message>
        <message>
            <source>Paste on its own</source>
            <translation>Incolla da solo</translation>
        </message>
        <message>
            <source>The Vantorelle menu shows the last copies; the clipboard history window shows them all and searches them, also the text in images. Open it from the menu or with its shortcut, in Shortcuts. Return pastes into the app you were using: for that, macOS asks to allow Vantorelle in Accessibility. Without it, Return only copies.</source>
            <translation>Il menu di Vantorelle mostra le ultime copie; la finestra della cronologia degli appunti le mostra tutte e le cerca, anche nel testo delle immagini. Aprila dal menu o con la sua scorciatoia, in Scorciatoie. Invio incolla nell’app che stavi usando: per questo il server X deve consentire di digitare in altre finestre (XTEST). Senza, Invio copia soltanto.</translation>
        </message>
        <message>
            <source>Never keep copies from</source>
            <translation>Non conservare mai le copie da</translation>
        </message>
        <message>
            <source>Add App…</source>
            <translation>Aggiungi app…</translation>
        </message>
        <message>
            <source>Copies made while one of these apps is in front aren't kept. Password managers that mark what they copy as confidential are left out anyway.</source>
            <translation>Le copie fatte mentre una di queste app è in primo piano non vengono conservate. I gestori di password che segnano ciò che copiano come riservato restano comunque esclusi.</translation>
        </message>
        <message>
            <source>Clear History…</source>
            <translation>Cancella cronologia…</translation>
        </message>
        <message>
            <source>Paused</source>
            <translation>In pausa</translation>
        </message>
        <message>
            <source>Paused until %1</source>
            <translation>In pausa fino alle %1</translation>
        </message>
        <message>
            <source>Couldn't open the clipboard history: %1</source>
            <translation>Impossibile aprire la cronologia degli appunti: %1</translation>
        </message>
        <message>
            <source>No excluded apps</source>
            <translation>Nessuna app esclusa</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>Rimuovi</translation>
        </message>
        <message>
            <source>Remove %1</source>
            <translation>Rimuovi %1</translation>
        </message>
        <message>
            <source>Turn off clipboard history?</source>
            <translation>Disattivare la cronologia degli appunti?</translation>
        </message>
        <message>
            <source>The %1 items kept are deleted. This can't be undone.</source>
            <translation>I %1 elementi conservati vengono eliminati. L’operazione non si può annullare.</translation>
        </message>
        <message>
            <source>Turn Off and Delete</source>
            <translation>Disattiva ed elimina</translation>
        </message>
        <message>
            <source>Clear clipboard history?</source>
            <translation>Cancellare la cronologia degli appunti?</translation>
        </message>
        <message>
            <source>All %1 items are deleted. This can't be undone.</source>
            <translation>Tutti i %1 elementi vengono eliminati. L’operazione non si può annullare.</translation>
        </message>
        <message>
            <source>Clear</source>
            <translation>Cancella</translation>
        </message>
    </context>
    <context>
        <name>ClipboardRetention</name>
        <message>
            <source>Forever</source>
            <translation>Per sempre</translation>
        </message>
        <message>
            <source>30 days</source>
            <translation>30 giorni</translation>
        </message>
        <message>
            <source>7 days</source>
            <translation>7 giorni</translation>
        </message>
        <message>
            <source>1 day</source>
            <translation>1 giorno</translation>
        </message>
    </context>
    <context>
        <name>ByteCount</name>
        <message>
            <source>Zero KB</source>
            <translation>Zero KB</translation>
        </message>
        <message>
            <source>1 byte</source>
            <translation>1 byte</translation>
        </message>
        <message>
            <source>%1 bytes</source>
            <translation>%1 byte</translation>
        </message>
    </context>
    <context>
        <name>EditorCoordinator</name>
        <message>
            <source>Capture</source>
            <translation>Cattura</translation>
        </message>
        <message>
            <source>Tool</source>
            <translation>Strumento</translation>
        </message>
        <message>
            <source>Select</source>
            <translation>Seleziona</translation>
        </message>
        <message>
            <source>Arrow</source>
            <translation>Freccia</translation>
        </message>
        <message>
            <source>Rectangle</source>
            <translation>Rettangolo</translation>
        </message>
        <message>
            <source>Ellipse</source>
            <translation>Ellisse</translation>
        </message>
        <message>
            <source>Line</source>
            <translation>Linea</translation>
        </message>
        <message>
            <source>Text</source>
            <translation>Testo</translation>
        </message>
        <message>
            <source>Counter</source>
            <translation>Contatore</translation>
        </message>
        <message>
            <source>Highlighter</source>
            <translation>Evidenziatore</translation>
        </message>
        <message>
            <source>Pixelate</source>
            <translation>Pixel</translation>
        </message>
        <message>
            <source>Blur</source>
            <translation>Sfoca</translation>
        </message>
        <message>
            <source>Crop</source>
            <translation>Ritaglia</translation>
        </message>
        <message>
            <source>Color</source>
            <translation>Colore</translation>
        </message>
        <message>
            <source>Red</source>
            <translation>Rosso</translation>
        </message>
        <message>
            <source>Orange</source>
            <translation>Arancione</translation>
        </message>
        <message>
            <source>Yellow</source>
            <translation>Giallo</translation>
        </message>
        <message>
            <source>Green</source>
            <translation>Verde</translation>
        </message>
        <message>
            <source>Blue</source>
            <translation>Blu</translation>
        </message>
        <message>
            <source>Purple</source>
            <translation>Viola</translation>
        </message>
        <message>
            <source>Black</source>
            <translation>Nero</translation>
        </message>
        <message>
            <source>White</source>
            <translation>Bianco</translation>
        </message>
        <message>
            <source>Other Color…</source>
            <translation>Altro colore…</translation>
        </message>
        <message>
            <source>Line Width</source>
            <translation>Spessore linea</translation>
        </message>
        <message>
            <source>Thin</source>
            <translation>Sottile</translation>
        </message>
        <message>
            <source>Medium</source>
            <translation>Medio</translation>
        </message>
        <message>
            <source>Thick</source>
            <translation>Spesso</translation>
        </message>
        <message>
            <source>Text Size</source>
            <translation>Dimensione testo</translation>
        </message>
        <message>
            <source>Small</source>
            <translation>Piccolo</translation>
        </message>
        <message>
            <source>Large</source>
            <translation>Grande</translation>
        </message>
        <message>
            <source>On a Label</source>
            <translation>Su un'etichetta</translation>
        </message>
        <message>
            <source>Reset Crop</source>
            <translation>Ripristina ritaglio</translation>
        </message>
        <message>
            <source>Done</source>
            <translation>Fine</translation>
        </message>
        <message>
            <source>Undo</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Redo</source>
            <translation>Ripeti</translation>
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
            <source>Save the changes to this capture?</source>
            <translation>Salvare le modifiche a questa cattura?</translation>
        </message>
        <message>
            <source>If you don't save, your changes will be lost.</source>
            <translation>Se non salvi, le modifiche andranno perse.</translation>
        </message>
        <message>
            <source>Don't Save</source>
            <translation>Non salvare</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
        <message>
            <source>Background</source>
            <translation>Sfondo</translation>
        </message>
        <message>
            <source>Use Background</source>
            <translation>Usa sfondo</translation>
        </message>
        <message>
            <source>Fill</source>
            <translation>Riempimento</translation>
        </message>
        <message>
            <source>Gradient</source>
            <translation>Sfumatura</translation>
        </message>
        <message>
            <source>Solid Color</source>
            <translation>Colore pieno</translation>
        </message>
        <message>
            <source>Gradients</source>
            <translation>Sfumature</translation>
        </message>
        <message>
            <source>Gradient %1</source>
            <translation>Sfumatura %1</translation>
        </message>
        <message>
            <source>Colors</source>
            <translation>Colori</translation>
        </message>
        <message>
            <source>Padding</source>
            <translation>Margine</translation>
        </message>
        <message>
            <source>Corners</source>
            <translation>Angoli</translation>
        </message>
        <message>
            <source>Shadow</source>
            <translation>Ombra</translation>
        </message>
        <message>
            <source>%1 pt</source>
            <translation>%1 pt</translation>
        </message>
        <message>
            <source>%1%</source>
            <translation>%1%</translation>
        </message>
        <message>
            <source>Aspect Ratio</source>
            <translation>Proporzioni</translation>
        </message>
        <message>
            <source>Automatic</source>
            <translation>Automatiche</translation>
        </message>
        <message>
            <source>Landscape</source>
            <translation>Orizzontale</translation>
        </message>
        <message>
            <source>Portrait</source>
            <translation>Verticale</translation>
        </message>
        <message>
            <source>The background comes back when you finish cropping.</source>
            <translation>Lo sfondo torna quando finisci di ritagliare.</translation>
        </message>
        <message>
            <source>A window keeps its own corners and shadow.</source>
            <translation>Una finestra mantiene i propri angoli e la propria ombra.</translation>
        </message>
        <message>
            <source>Annotations</source>
            <translation>Annotazioni</translation>
        </message>
        <message>
            <source>Tab selects the next annotation. Delete deletes it, the arrow keys move it.</source>
            <translation>Tab seleziona l'annotazione successiva. Elimina la cancella, i tasti freccia la spostano.</translation>
        </message>
        <message>
            <source>Text: %1</source>
            <translation>Testo: %1</translation>
        </message>
        <message>
            <source>Counter %1</source>
            <translation>Contatore %1</translation>
        </message>
        <message>
            <source>%1 × %2 px</source>
            <translation>%1 × %2 px</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Elimina</translation>
        </message>
        <message>
            <source>New annotation: %1</source>
            <translation>Nuova annotazione: %1</translation>
        </message>
        <message>
            <source>Annotation deleted: %1</source>
            <translation>Annotazione eliminata: %1</translation>
        </message>
        <message>
            <source>Couldn't open “%1”</source>
            <translation>Impossibile aprire “%1”</translation>
        </message>
        <message>
            <source>Pin Above Other Windows</source>
            <translation>Fissa sopra le altre finestre</translation>
        </message>
        <message>
            <source>The edited picture couldn't be made.</source>
            <translation>Non è stato possibile creare l'immagine modificata.</translation>
        </message>
        <message>
            <source>Window</source>
            <translation>Finestra</translation>
        </message>
    </context>
    <context>
        <name>HistoryPanel</name>
        <message>
            <source>Clipboard History</source>
            <translation>Cronologia appunti</translation>
        </message>
    </context>
    <context>
        <name>HistoryListModel</name>
        <message>
            <source>Return pastes it into the app you were using</source>
            <translation>Invio lo incolla nell’app che stavi usando</translation>
        </message>
        <message>
            <source>Return copies it. Paste with Command-V.</source>
            <translation>Invio lo copia. Incolla con Ctrl+V.</translation>
        </message>
    </context>
    <context>
        <name>HistoryDragArea</name>
        <message>
            <source>Drag this header to choose where the history opens.</source>
            <translation>Trascina questa intestazione per scegliere dove si apre la cronologia.</translation>
        </message>
    </context>
    <context>
        <name>HistoryView</name>
        <message>
            <source>All</source>
            <translation>Tutti</translation>
        </message>
        <message>
            <source>Text</source>
            <translation>Testo</translation>
        </message>
        <message>
            <source>Images</source>
            <translation>Immagini</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>File</translation>
        </message>
        <message>
            <source>Clipboard History</source>
            <translation>Cronologia appunti</translation>
        </message>
        <message>
            <source>Search</source>
            <translation>Cerca</translation>
        </message>
        <message>
            <source>Search the clipboard history</source>
            <translation>Cerca nella cronologia appunti</translation>
        </message>
        <message>
            <source>Show</source>
            <translation>Mostra</translation>
        </message>
        <message>
            <source>Tab changes the filter; Shift-Tab goes back.</source>
            <translation>Tab cambia il filtro; Maiusc-Tab torna indietro.</translation>
        </message>
        <message>
            <source>Results</source>
            <translation>Risultati</translation>
        </message>
        <message>
            <source>Preview</source>
            <translation>Anteprima</translation>
        </message>
        <message>
            <source>Preview the selected item (⌘Y).</source>
            <translation>Mostra l’anteprima dell’elemento selezionato (Ctrl+Y).</translation>
        </message>
        <message>
            <source>Return pastes; Option-Return copies; Option-Shift-Return pastes without formatting.</source>
            <translation>Invio incolla; Alt-Invio copia; Alt-Maiusc-Invio incolla senza formattazione.</translation>
        </message>
        <message>
            <source>Return only copies: paste with ⌘V. To paste on its own, Vantorelle needs Accessibility.</source>
            <translation>Invio si limita a copiare: incolla con Ctrl+V. Per incollare da sé, Vantorelle ha bisogno dell’estensione XTEST del server X.</translation>
        </message>
        <message>
            <source>Open System Settings</source>
            <translation>Apri Impostazioni</translation>
        </message>
        <message>
            <source>Clipboard history is off</source>
            <translation>La cronologia appunti è disattivata</translation>
        </message>
        <message>
            <source>Turn it on to find and reuse what you copy.</source>
            <translation>Attivala per ritrovare e riusare ciò che copi.</translation>
        </message>
        <message>
            <source>Opening…</source>
            <translation>Apertura…</translation>
        </message>
        <message>
            <source>Couldn't open the clipboard history</source>
            <translation>Impossibile aprire la cronologia appunti</translation>
        </message>
        <message>
            <source>Check the clipboard history status in Settings.</source>
            <translation>Controlla lo stato della cronologia appunti nelle Impostazioni.</translation>
        </message>
        <message>
            <source>No results</source>
            <translation>Nessun risultato</translation>
        </message>
        <message>
            <source>Try another search or show all types.</source>
            <translation>Prova un’altra ricerca o mostra tutti i tipi.</translation>
        </message>
        <message>
            <source>Reset Search</source>
            <translation>Azzera ricerca</translation>
        </message>
        <message>
            <source>Nothing copied yet</source>
            <translation>Ancora nulla di copiato</translation>
        </message>
        <message>
            <source>Copy text, images or files. They will appear here.</source>
            <translation>Copia testo, immagini o file. Compariranno qui.</translation>
        </message>
        <message>
            <source>Paste</source>
            <translation>Incolla</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Copia</translation>
        </message>
        <message>
            <source>Copies can't be saved to disk (%1). Vantorelle keeps trying; those still not saved when it quits are lost.</source>
            <translation>Impossibile salvare le copie sul disco (%1). Vantorelle continua a riprovare; quelle non ancora salvate alla chiusura andranno perse.</translation>
        </message>
    </context>
    <context>
        <name>HistoryPreviewView</name>
        <message>
            <source>The files can't be found</source>
            <translation>Impossibile trovare i file</translation>
        </message>
    </context>
    <context>
        <name>SystemCause</name>
        <message>
            <source>The X server refused a request (%1)</source>
            <translation>Il server X ha rifiutato una richiesta (%1)</translation>
        </message>
        <message>
            <source>The video writer stopped without giving a reason</source>
            <translation>La scrittura del video si è fermata senza indicarne il motivo</translation>
        </message>
        <message>
            <source>The screen can't be read in this session</source>
            <translation>In questa sessione lo schermo non può essere letto</translation>
        </message>
        <message>
            <source>The display is no longer connected</source>
            <translation>Lo schermo non è più collegato</translation>
        </message>
        <message>
            <source>The screen stopped sending pictures</source>
            <translation>Lo schermo ha smesso di inviare immagini</translation>
        </message>
        <message>
            <source>The connection to the X server was lost</source>
            <translation>La connessione al server X si è interrotta</translation>
        </message>
    </context>
    <context>
        <name>CommandLine</name>
        <message>
            <source>Usage: %1 [OPTION]... [FILE]...
Screenshots, pins, recordings and an encrypted clipboard history, from the tray.
Images and movies given as files open in the running app, which starts if it isn't running.

  -h, --help       show this help and exit
  -v, --version    show the version and exit

Qt's standard options (-platform, -display, -style…) are passed on to Qt.
</source>
            <translation>Uso: %1 [OPZIONE]... [FILE]...
Schermate, pin, registrazioni e una cronologia degli appunti cifrata, dall’area di notifica.
Le immagini e i filmati indicati come file si aprono nell’app in esecuzione, che si avvia se non è già aperta.

  -h, --help       mostra questo aiuto ed esce
  -v, --version    mostra la versione ed esce

Le opzioni standard di Qt (-platform, -display, -style…) sono passate a Qt.
</translation>
        </message>
        <message>
            <source>%1: option '%2' needs a value</source>
            <translation>%1: l’opzione «%2» richiede un valore</translation>
        </message>
        <message>
            <source>%1: unknown option '%2'</source>
            <translation>%1: opzione sconosciuta «%2»</translation>
        </message>
        <message>
            <source>Try '%1 --help' for more information.</source>
            <translation>Usa «%1 --help» per maggiori informazioni.</translation>
        </message>
    </context>
    <context>
        <name>HistoryRowText</name>
        <message>
            <source>Formatted text</source>
            <translation>Testo formattato</translation>
        </message>
        <message>
            <source>Text</source>
            <translation>Testo</translation>
        </message>
        <message>
            <source>Image</source>
            <translation>Immagine</translation>
        </message>
        <message>
            <source>Image %1 × %2</source>
            <translation>Immagine %1 × %2</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>File</translation>
        </message>
    </context>
    <context>
        <name>HistoryConfirmation</name>
        <message>
            <source>Turn On Clipboard History…</source>
            <translation>Attiva cronologia appunti…</translation>
        </message>
        <message>
            <source>Turn on clipboard history?</source>
            <translation>Attivare la cronologia appunti?</translation>
        </message>
        <message>
            <source>Vantorelle will keep the last %1 things you copy, text, images and files, so you can copy them again from its menu. They stay on this Mac, encrypted, in Vantorelle's own folder. What you copy in password managers is never kept, and in Settings you can leave out other apps.</source>
            <translation>Vantorelle conserverà le ultime %1 cose che copi, testo, immagini e file, così potrai copiarle di nuovo dal suo menu. Restano su questo computer, cifrate, nella cartella di Vantorelle. Ciò che copi nei gestori di password non viene mai conservato, e nelle Impostazioni puoi escludere altre app.</translation>
        </message>
        <message>
            <source>Turn On</source>
            <translation>Attiva</translation>
        </message>
        <message>
            <source>Not Now</source>
            <translation>Non ora</translation>
        </message>
        <message>
            <source>Clear clipboard history?</source>
            <translation>Cancellare la cronologia appunti?</translation>
        </message>
        <message>
            <source>All %1 items are deleted. This can't be undone.</source>
            <translation>Tutti i %1 elementi vengono eliminati. Non si può annullare.</translation>
        </message>
        <message>
            <source>Clear</source>
            <translation>Cancella</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Annulla</translation>
        </message>
    </context>
    <context>
        <name>Modules</name>
        <message>
            <source>%1 was not found</source>
            <translation>%1 non è stato trovato</translation>
        </message>
        <message>
            <source>it has no %1</source>
            <translation>non contiene %1</translation>
        </message>
    </context>
    <context>
        <name>MoviePlayerView</name>
        <message>
            <source>Play</source>
            <translation>Riproduci</translation>
        </message>
        <message>
            <source>Pause</source>
            <translation>Pausa</translation>
        </message>
    </context>
</TS>

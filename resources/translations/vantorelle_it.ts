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
</TS>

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
</TS>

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
</TS>

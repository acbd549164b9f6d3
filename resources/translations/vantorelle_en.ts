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
</TS>

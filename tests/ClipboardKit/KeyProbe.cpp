// Runs the clipboard key provider once in a process of its own, over the user's keyring as the environment
// (session bus, XDG folders) sets it up, and prints what it answered as one JSON object. The keyring tests start
// it under buses and keyrings of their own.
//   clipboard-key-probe key|stored-key|delete SERVICE   (stored-key: as while a sealed history is on disk)
#include "ClipboardKit/ClipboardKey.h"

#include "Platform/SystemLog/SystemLog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 2;
    SystemLog::ScopedCapture capture;
    const ClipboardKeychain keychain(arguments[2], QStringLiteral("archive key"), QStringLiteral("Test clipboard history"));
    QJsonObject answer;
    try {
        if (arguments[1] == QLatin1String("delete")) {
            answer[QStringLiteral("deleted")] = keychain.deleteKey();
        } else {
            const ClipboardKey key
                = arguments[1] == QLatin1String("stored-key") ? keychain.keyForStoredHistory() : keychain.key();
            answer[QStringLiteral("created")] = key.created;
            answer[QStringLiteral("key")] = QString::fromLatin1(key.key.bytes().toHex());
        }
    } catch (const ClipboardKeyError& error) {
        answer[QStringLiteral("malformed")] = error.kind() == ClipboardKeyError::Case::malformedKey;
        answer[QStringLiteral("status")] = error.status();
        answer[QStringLiteral("description")] = error.description();
    }
    answer[QStringLiteral("log")] = QJsonArray::fromStringList(capture.sink().messages());
    std::fputs(QJsonDocument(answer).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// File names are bytes: a capture folder and images whose names are not UTF-8 (Latin-1, as an old archive or another
// system leaves them) work as any other, from the command line, through a second start, and as the capture folder.
#include "support/AppSession.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FolderOperations.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace AppSession;

namespace {

QByteArray png(QRgb colour)
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// Starts the app with `file` as its one argument, byte for byte: a test's own arguments are text, so the bytes
/// travel in octal escapes to a shell that writes them out.
void startWith(const User& user, QProcess& app, const QByteArray& file)
{
    QString escaped;
    for (const char c : file) {
        if (uchar(c) >= 0x80 || c == '\\')
            escaped += QStringLiteral("\\0%1").arg(uchar(c), 3, 8, QLatin1Char('0'));
        else
            escaped += QLatin1Char(c);
    }
    user.startProgram(app, "bash",
        { "-c", R"sh(exec bash "$0" "$(printf '%b' "$1")")sh", runScript(), escaped });
}

} // namespace

TEST(FileNamesSession, NamesThatAreNotUtf8OpenFromTheCommandLineAndASecondStartAndHoldTheCaptures)
{
    const User user("bytes-user");
    const QByteArray home = Files::encodeName(user.home);
    const QByteArray captures = home + "/Captures \xe9t\xe9";
    const QByteArray first = home + "/caf\xe9 one.png";
    const QByteArray second = home + "/caf\xe9 two.png";
    Files::makeDirectories(Files::decodeName(captures));
    Files::createExclusive(Files::decodeName(first), png(qRgb(200, 40, 40)));
    Files::createExclusive(Files::decodeName(second), png(qRgb(40, 40, 200)));
    // Qt's removal of the test's folders could not take these names.
    auto tidy = qScopeGuard([&] {
        for (const QByteArray& made : { captures, first, second })
            Files::removeItem(Files::decodeName(made));
    });

    const Input::Shortcut shortcut(0x03 /* F */, 0x40000 | 0x80000 /* Ctrl+Alt */);
    user.seedAccepted();
    {
        Defaults::UserDefaults defaults = user.defaults();
        defaults.set("hotkey_captureFullscreen", shortcut.storedValue());
        CapturePreferencesStore(defaults).modify([&](CapturePreferences& p) {
            p.saveFolder = Files::fileUrl(Files::decodeName(captures));
            p.showPreview = false;
        });
    }

    QProcess app;
    startWith(user, app, first);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&] { kill(app); });
    Desktop display;
    ASSERT_TRUE(display.waitForTray()) << "no tray icon";

    // Each file opens in an editor named after it; none is "missing".
    const auto editorEndingWith = [&](const QString& end) {
        return waitFor(60000, [&] {
            return display.find([&](const FoundWindow& w) { return w.ours() && w.name.endsWith(end); });
        });
    };
    EXPECT_TRUE(editorEndingWith(" one")) << user.logLines().join('\n').toStdString();

    QProcess again;
    startWith(user, again, second);
    ASSERT_TRUE(again.waitForFinished(180000));
    EXPECT_EQ(again.exitCode(), 0) << "the second start did not hand its file over";
    EXPECT_TRUE(editorEndingWith(" two")) << user.logLines().join('\n').toStdString();
    EXPECT_TRUE(user.logLines().filter("Couldn't open").isEmpty()) << user.logLines().join('\n').toStdString();

    // A capture lands in the folder named with those bytes, and no look-alike folder is made beside it.
    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    const bool captured = TestEnvironment::waitUntil(
        [&] {
            if (!TestEnvironment::rawEntries(captures).isEmpty())
                return true;
            keys.tap(shortcut);
            return TestEnvironment::waitUntil([&] { return !TestEnvironment::rawEntries(captures).isEmpty(); }, 5000);
        },
        90000);
    EXPECT_TRUE(captured) << user.logLines().join('\n').toStdString();
    for (const QByteArray& name : TestEnvironment::rawEntries(home))
        EXPECT_FALSE(name.startsWith("Captures") && name != "Captures \xe9t\xe9") << name.toHex().constData();
}

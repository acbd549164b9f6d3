// Editable documents as a user meets them: the app, started by the README's run command, keeps a document for each
// capture it saves, and the files on disk tell other programs which one.
#include "CaptureKit/CapturePreferencesStore.h"
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/XdgPaths.h"
#include "Platform/Input/KeySynthesizer.h"
#include "Platform/Input/Shortcut.h"
#include "ZevizuZur/DocumentLibrary.h"
#include "support/AppSession.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

using AppSession::waitFor;

namespace {

/// Runs a command line tool and gives its standard output.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

} // namespace

TEST(DocumentSession, ACaptureLeavesAPackageThatItsFileAndACopyOfItLinkTo)
{
    const AppSession::User user;
    const QString& home = user.home;
    const QString captures = home + "/Captures";
    const QString data = home + "/data";
    QDir().mkpath(captures);

    // A user who has been through onboarding and the terms, with a shortcut for Capture Full Screen and editable
    // documents on (the default).
    const Input::Shortcut shortcut(0x03 /* F */, 0x40000 | 0x80000 /* Ctrl+Alt */);
    {
        Defaults::UserDefaults defaults = user.defaults();
        defaults.set("hotkey_captureFullscreen", shortcut.storedValue());
        defaults.set("onboardingCompleted", true);
        TermsAcceptance(defaults).accept(QDateTime::currentDateTime());
        CapturePreferencesStore store(defaults);
        store.modify([&](CapturePreferences& p) {
            p.saveFolder = QUrl::fromLocalFile(captures);
            p.saveEditableDocument = true;
        });
    }

    QProcess app;
    user.start(app);
    ASSERT_TRUE(app.waitForStarted());
    auto stop = qScopeGuard([&]() { AppSession::kill(app); });

    Input::KeySynthesizer keys;
    ASSERT_TRUE(keys.isAvailable());
    const auto captured = [&]() -> std::optional<QString> {
        const QStringList files = QDir(captures).entryList({ "Vantorelle *.png" });
        return files.isEmpty() ? std::nullopt : std::optional(captures + "/" + files.first());
    };
    ASSERT_TRUE(TestEnvironment::pressUntil([&] { keys.tap(shortcut); },
        [&] { return user.logged("Hotkey captureFullscreen"); }, [&] { return captured().has_value(); }, 120000))
        << "no capture file";
    const auto file = captured();

    const QString documents = data + "/com.zelvix.vantorelle/Documents";
    const auto package = waitFor(30000, [&]() -> std::optional<QString> {
        const QStringList packages = QDir(documents).entryList({ "*.vantorelle" }, QDir::Dirs);
        if (packages.size() != 1 || !QFile::exists(documents + "/" + packages.first() + "/original.png"))
            return std::nullopt;
        return documents + "/" + packages.first();
    });
    ASSERT_TRUE(package) << "no document package";
    const QByteArray capture = Files::readAll(*file).value();
    EXPECT_EQ(Files::readAll(*package + "/original.png").value_or(QByteArray()), capture);

    // The link as another program reads it: the package's id and the file's SHA-256.
    const QString attribute = "user.com.zelvix.vantorelle.document";
    const auto link = QJsonDocument::fromJson(run("getfattr", { "--only-values", "-n", attribute, *file })).object();
    EXPECT_EQ(link.value("id").toString() + ".vantorelle", QFileInfo(*package).fileName());
    EXPECT_EQ(link.value("sha256").toString().toUtf8(), run("sha256sum", { *file }).left(64));

    // A copy that keeps extended attributes finds the same document.
    const QString copy = home + "/copy.png";
    run("cp", { "--preserve=xattr", *file, copy });
    DocumentLibrary library(documents);
    const auto entry = library.entryNow(QUrl::fromLocalFile(copy));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->url.toLocalFile(), *package);
    EXPECT_EQ(entry->contents.original.size().isEmpty(), false);
    QFile::remove(copy);

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000)) << "the app did not quit";

    // The clean-up an hour later keeps the package while the capture is in the trash and for 30 days after the
    // capture is deleted (it may have moved where the clean-up can't see it), and removes it after that.
    DocumentLibrary::System later = DocumentLibrary::System::live();
    later.now = []() { return QDateTime::currentDateTimeUtc().addSecs(3600); };
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    const QString trash = Files::xdgDataHome() + "/Trash/files";
    QDir().mkpath(trash);
    const QString trashed = trash + "/" + QFileInfo(*file).fileName();
    ASSERT_TRUE(QFile::rename(*file, trashed));
    DocumentLibrary cleaner(documents, later);
    EXPECT_EQ(cleaner.cleanUpNow(600), (DocumentLibrary::Cleanup { 0, 1 }));
    EXPECT_TRUE(QFile::exists(*package));
    ASSERT_TRUE(QFile::remove(trashed));
    EXPECT_EQ(cleaner.cleanUpNow(600), (DocumentLibrary::Cleanup { 0, 1 }));
    EXPECT_TRUE(QFile::exists(*package));
    DocumentLibrary::System monthLater = later;
    monthLater.now = []() { return QDateTime::currentDateTimeUtc().addDays(31); };
    EXPECT_EQ(DocumentLibrary(documents, monthLater).cleanUpNow(600), (DocumentLibrary::Cleanup { 1, 0 }));
    EXPECT_FALSE(QFile::exists(*package));
}

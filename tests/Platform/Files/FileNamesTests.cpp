#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"
#include "Platform/Files/FolderOperations.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Names a user may meet: Latin-1 from an old archive, a cut sequence, an overlong slash, an encoded surrogate, a
// value past Unicode, and valid UTF-8 beside them.
const QByteArray names[] = {
    "plain.png",
    "caf\xc3\xa9 \xf0\x9f\x93\xb7.png",
    "caf\xe9.png",
    "a\xff\xfe" "b.png",
    "cut\xe2\x82",
    "over\xc0\xaflong",
    "sur\xed\xa0\x80rogate",
    "past\xf4\x90\x80\x80unicode",
    "real \xef\xbf\xbd replacement",
};

} // namespace

TEST(FileNames, EveryByteSurvivesTheTextAndTheUrl)
{
    for (const QByteArray& name : names) {
        const QByteArray path = "/tmp/dir\xfe/" + name;
        const QString text = Files::decodeName(path);
        EXPECT_EQ(Files::encodeName(text), path) << path.toHex().constData();
        // A URL goes to the running instance as text and is parsed again there.
        const QUrl sent(Files::fileUrl(text).toString());
        EXPECT_EQ(Files::encodeName(Files::localPath(sent)), path) << path.toHex().constData();
        if (QString::fromUtf8(path).toUtf8() == path) {
            // A valid name reads and compares as Qt's own, so a file already open is found again.
            EXPECT_EQ(text, QString::fromUtf8(path));
            EXPECT_EQ(Files::fileUrl(text), QUrl::fromLocalFile(text));
        }
    }
}

TEST(FileNames, AFileAndAFolderNamedWithBytesThatAreNotUtf8AreMadeAndReadUnderThoseBytes)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QString folder = Files::decodeName(root + "/Captures \xe9t\xe9");
    Files::makeDirectories(folder + "/inner");
    Files::createExclusive(folder + Files::decodeName("/shot \xff.png"), "bytes");

    EXPECT_EQ(TestEnvironment::rawEntries(root), QList<QByteArray> { "Captures \xe9t\xe9" });
    EXPECT_EQ(TestEnvironment::rawEntries(root + "/Captures \xe9t\xe9").size(), 2);
    EXPECT_TRUE(TestEnvironment::rawEntries(root + "/Captures \xe9t\xe9").contains("shot \xff.png"));
    EXPECT_EQ(Files::readRegularFile(Files::localPath(Files::fileUrl(folder + Files::decodeName("/shot \xff.png"))), 100),
        "bytes");
    EXPECT_TRUE(Files::exists(folder + "/inner"));
    EXPECT_FALSE(Files::exists(QString::fromUtf8(root + "/Captures \xe9t\xe9")));

    // Qt could not remove it with the temporary folder.
    Files::removeItem(folder);
    EXPECT_TRUE(TestEnvironment::rawEntries(root).isEmpty());
}

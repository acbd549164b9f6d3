/*
 * Exercises a settings store that keeps each domain as a JSON file in a given folder. Values are
 * mostly written through one UserDefaults object and read back through another built on the same
 * folder, so the check covers what reached the disk. Other tests first put something awkward in
 * the file's place, such as cut-off JSON, a file that may not be read, a folder, a FIFO or a link,
 * and then look at both the accessors' answers and what is left in the folder. The integer limits
 * are checked on decodeDomain directly, without a file.
 */
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/OtherUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

TEST(UserDefaults, ValuesKeepTheirTypesAcrossARestart)
{
    QTemporaryDir dir;
    const QDateTime moment = QDateTime::fromString("2026-03-01T09:41:07.250Z", Qt::ISODateWithMs);
    const QVariantMap dictionary{{"a", qint64(1)}, {"b", QVariantList{"x", true}}};
    {
        Defaults::UserDefaults defaults(dir.path(), "domain");
        // The length is given because the first byte is a NUL, which would otherwise end the array
        // at once. The last byte is not valid UTF-8, so storing the bytes as plain text would not
        // bring them back.
        defaults.set("data", QByteArray("\x00\x01\xff", 3));
        defaults.set("string", QStringLiteral("ciao"));
        defaults.set("integer", qint64(9007199254740993)); // beyond a double's exact range
        defaults.set("real", 2.5);
        defaults.set("bool", false);
        defaults.set("date", moment);
        defaults.set("list", QVariantList{QStringLiteral("it"), qint64(3)});
        defaults.set("dictionary", dictionary);
    }
    Defaults::UserDefaults defaults(dir.path(), "domain");
    EXPECT_EQ(defaults.data("data"), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(defaults.string("string"), QStringLiteral("ciao"));
    // A detour through a double would give 9007199254740992 here, one less than was stored.
    EXPECT_EQ(defaults.integer("integer"), qint64(9007199254740993));
    EXPECT_EQ(defaults.real("real"), 2.5);
    EXPECT_EQ(defaults.boolean("bool"), false);
    EXPECT_EQ(defaults.date("date"), moment);
    EXPECT_EQ(defaults.list("list"), (QVariantList{QStringLiteral("it"), qint64(3)}));
    EXPECT_EQ(defaults.dictionary("dictionary"), dictionary);

    // A value of another type reads as missing through the typed accessors.
    EXPECT_FALSE(defaults.string("data"));
    EXPECT_FALSE(defaults.date("string"));
    EXPECT_FALSE(defaults.boolean("integer"));
    // The list holds "it" and the number 3; one element that is no string makes the whole list
    // read as missing.
    EXPECT_FALSE(defaults.stringList("list"));
    EXPECT_FALSE(defaults.string("missing"));
}

TEST(UserDefaults, SettingAnEqualValueChangesNothingAndRemovingSignals)
{
    QTemporaryDir dir;
    Defaults::UserDefaults defaults(dir.path(), "domain");
    QSignalSpy spy(&defaults, &Defaults::UserDefaults::changed);
    defaults.set("key", QStringLiteral("v"));
    defaults.set("key", QStringLiteral("v"));
    EXPECT_EQ(spy.count(), 1);
    defaults.remove("key");
    // The key is already gone at the second call, so the count goes from 1 to 2 and not to 3.
    defaults.remove("key");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(defaults.contains("key"));
    EXPECT_FALSE(defaults.set("unsupported", QVariant::fromValue(QPoint(1, 2))));
}

TEST(UserDefaults, ADamagedFileReadsAsEmptyAndIsKeptAside)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/domain.json";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ \"half\": ");
    file.close();

    // The capture has to exist before the store does, or the message about the damaged file would
    // go uncounted.
    SystemLog::ScopedCapture capture;
    Defaults::UserDefaults defaults(dir.path(), "domain");
    EXPECT_TRUE(defaults.keys().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({"domain.json.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ \"half\": "));
    EXPECT_EQ(capture.sink().messages().size(), 1);

    defaults.set("fresh", true);
    // The first object is still alive here, so the value is found only if it was written before
    // any destructor ran.
    Defaults::UserDefaults reopened(dir.path(), "domain");
    EXPECT_EQ(reopened.boolean("fresh"), true);
}

TEST(UserDefaults, OtherDomainsAreReadWithoutBeingChanged)
{
    QTemporaryDir dir;
    {
        Defaults::UserDefaults other(dir.path(), "other");
        other.set("AppleLanguages", QVariantList{"it"});
    }
    Defaults::UserDefaults defaults(dir.path(), "mine");
    EXPECT_EQ(defaults.persistentDomain("other")->value("AppleLanguages"), QVariant(QVariantList{"it"}));
    EXPECT_FALSE(defaults.persistentDomain("missing"));
    // A domain that is open but has never held a value counts as missing; the same question gets
    // an answer after the set below.
    EXPECT_FALSE(defaults.persistentDomain("mine"));
    defaults.set("x", true);
    EXPECT_TRUE(defaults.persistentDomain("mine"));
}

namespace {

// The assertion returns from this helper only, so a caller goes on after a failed open. The bytes
// are flushed when the QFile goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened from passing for an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(UserDefaults, AFileThatCannotBeReadIsLeftAsItIsAndTheRunGoesOnWithDefaults)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/domain.json";
    const QByteArray stored = "{ \"hotkey_captureArea\": { \"type\": \"string\", \"value\": \"kept\" } }";
    writeFile(path, stored);
    // Another user, who may write the folder but not read the file, runs the app: as root, file modes alone
    // would prove nothing, so the reading process really is another user.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    // The other user can create and rename entries in the folder, so replacing this file would
    // succeed; it survives only if the store itself refrains from writing.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Returns 1 when the read error goes unreported or the stored value shows through, 2 when the
    // new value is not held in memory, and 0 when all is well.
    auto changeASetting = [&]() -> int {
        Defaults::UserDefaults defaults(dir.path(), "domain");
        if (defaults.readError().isEmpty() || defaults.contains("hotkey_captureArea"))
            return 1;
        defaults.set("hotkey_captureArea", QStringLiteral("changed"));
        return defaults.string("hotkey_captureArea") == QStringLiteral("changed") ? 0 : 2;
    };
    if (OtherUser::available()) {
        EXPECT_EQ(OtherUser::run(changeASetting), 0);
    } else {
        QFile::setPermissions(path, QFileDevice::Permissions());
        EXPECT_EQ(changeASetting(), 0);
        // The modes come back before the comparison below, which has to open the file again.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    EXPECT_EQ(readFile(path), stored);
    // Hidden and system entries are listed as well, so a leftover temporary file or a copy set
    // aside would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        QStringList { "domain.json" });

    // Something else in the file's place: a folder or a FIFO is kept too, and reading never waits on the FIFO.
    for (const char* kind : { "folder", "fifo" }) {
        QTemporaryDir other;
        const QString place = other.path() + "/domain.json";
        if (QByteArray(kind) == "folder") {
            QDir().mkpath(place);
            writeFile(place + "/inside", "x");
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(place).constData(), 0600), 0);
        }
        SystemLog::ScopedCapture capture;
        // Nobody opens the FIFO for writing, so an ordinary blocking open would hang the test here
        // instead of failing it.
        Defaults::UserDefaults defaults(other.path(), "domain");
        EXPECT_FALSE(defaults.readError().isEmpty()) << kind;
        defaults.set("key", true);
        EXPECT_EQ(defaults.boolean("key"), true);
        EXPECT_EQ(QFileInfo(place).isDir(), QByteArray(kind) == "folder");
        // QDir lists a FIFO only with the System filter; without it the second round would see an
        // empty folder.
        EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList { "domain.json" });
        EXPECT_EQ(capture.sink().messages().filter("could not be read").size(), 1) << kind;
    }
}

TEST(UserDefaults, ALinkedFileIsReplacedAtItsTargetAndStaysALink)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/dotfiles");
    writeFile(dir.path() + "/dotfiles/domain.json", "{ \"old\": { \"type\": \"bool\", \"value\": true } }");
    // A relative target counts from the folder that holds the link, not from the working
    // directory. The next link is absolute, so both forms are covered.
    ASSERT_EQ(::symlink("dotfiles/domain.json", QFile::encodeName(dir.path() + "/domain.json").constData()), 0);
    ASSERT_TRUE(QFile::link(dir.path() + "/dotfiles/other.json", dir.path() + "/other.json")); // not there yet
    {
        Defaults::UserDefaults defaults(dir.path(), "domain");
        EXPECT_EQ(defaults.boolean("old"), true);
        defaults.set("new", QStringLiteral("value"));
        Defaults::UserDefaults other(dir.path(), "other");
        other.set("made", true);
    }
    // Renaming a new file onto the link's own name would have left a regular file here.
    EXPECT_TRUE(QFileInfo(dir.path() + "/domain.json").isSymLink());
    EXPECT_TRUE(QFileInfo(dir.path() + "/other.json").isSymLink());
    EXPECT_EQ(Defaults::UserDefaults(dir.path(), "domain").string("new"), QStringLiteral("value"));
    EXPECT_EQ(Defaults::UserDefaults(dir.path(), "other").boolean("made"), true);
    EXPECT_TRUE(readFile(dir.path() + "/dotfiles/domain.json").contains("\"new\""));
}

TEST(UserDefaults, AnIntegerOutsideTheSixtyFourBitRangeIsUnreadable)
{
    // The range is lopsided: 2^63 is one more than the largest qint64 and is refused, while -2^63
    // is exactly the smallest and is kept. Exponents and numbers written as text are accepted too.
    const auto values = Defaults::UserDefaults::decodeDomain(R"({
        "huge": { "type": "integer", "value": 1e300 },
        "negative": { "type": "integer", "value": -1e300 },
        "twoToThe63": { "type": "integer", "value": 9223372036854775808.0 },
        "lowest": { "type": "integer", "value": -9223372036854775808.0 },
        "written": { "type": "integer", "value": 1e15 },
        "text": { "type": "integer", "value": "-12" }
    })");
    ASSERT_TRUE(values);
    // Unreadable entries are dropped one by one and the rest survive; the keys come sorted because
    // the result is a QVariantMap.
    EXPECT_EQ(values->keys(), (QStringList { "lowest", "text", "written" }));
    EXPECT_EQ(values->value("lowest"), QVariant(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(values->value("written"), QVariant(qint64(1'000'000'000'000'000)));
    EXPECT_EQ(values->value("text"), QVariant(qint64(-12)));
    EXPECT_FALSE(Defaults::UserDefaults::decodeDomain("[1, 2]"));
}

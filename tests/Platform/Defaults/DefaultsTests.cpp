#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemLog/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(UserDefaults, ValuesKeepTheirTypesAcrossARestart)
{
    QTemporaryDir dir;
    const QDateTime moment = QDateTime::fromString("2026-03-01T09:41:07.250Z", Qt::ISODateWithMs);
    const QVariantMap dictionary{{"a", qint64(1)}, {"b", QVariantList{"x", true}}};
    {
        Defaults::UserDefaults defaults(dir.path(), "domain");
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
    EXPECT_FALSE(defaults.persistentDomain("mine"));
    defaults.set("x", true);
    EXPECT_TRUE(defaults.persistentDomain("mine"));
}

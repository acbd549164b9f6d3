/*
 * Checks the clipboard settings, their storage in the user defaults, and the limits that pick
 * which entries to delete. The settings tests put a record under the store's key or change
 * settings through a store, then count change signals from both the defaults and the store to tell
 * a write from a mere notification. The limits tests build small entry lists with chosen sizes and
 * ages and compare the ids picked for deletion, translated back into names. The last test joins
 * the two halves by making limits from settings.
 */
#include "ClipboardKit/ClipboardLimits.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The order of the members matters: defaults needs the directory's path and the spy needs
// defaults. Destruction runs the other way, so the spy goes before the object it watches and the
// directory is removed last.
struct DefaultsFixture {
    QTemporaryDir dir;
    Defaults::UserDefaults defaults { dir.path(), QStringLiteral("test") };
    QSignalSpy writes { &defaults, &Defaults::UserDefaults::changed };
};

// Puts raw bytes under the key before a store exists, then returns what a new store makes of them.
// The checks inside are EXPECT, since ASSERT cannot be used in a function that returns a value.
ClipboardSettings loaded(const QByteArray& stored)
{
    DefaultsFixture f;
    f.defaults.set(ClipboardSettingsStore::defaultsKey, stored);
    // Forgets the signal caused by planting the record, so that the count below covers the loading
    // alone.
    f.writes.clear();
    ClipboardSettingsStore store(f.defaults);
    EXPECT_EQ(f.writes.count(), 0) << "loading writes nothing";
    return store.settings();
}

// Starts from the defaults, so an expected value names only the members that differ from them.
ClipboardSettings with(const std::function<void(ClipboardSettings&)>& change)
{
    ClipboardSettings settings;
    change(settings);
    return settings;
}

} // namespace

TEST(ClipboardSettings, Defaults)
{
    const ClipboardSettings settings;
    EXPECT_FALSE(settings.isEnabled);
    EXPECT_EQ(settings.maximumEntries, 100);
    EXPECT_EQ(settings.retention, ClipboardRetention::forever);
    EXPECT_FALSE(settings.limitsSpace);
    // A quota is set even though limitsSpace is off; it takes effect only once that switch is on,
    // as the test of limits made from settings shows.
    EXPECT_EQ(settings.quota, ClipboardQuota::gigabyte1);
    // Desktop-entry ids of password managers and keyring tools, as the front app is known on Linux.
    for (const char* id : { "org.keepassxc.KeePassXC", "keepass2", "org.gnome.seahorse.Application",
             "org.kde.kwalletmanager5", "com.bitwarden.desktop", "me.proton.Pass" })
        EXPECT_TRUE(settings.excludedApps.contains(QLatin1String(id))) << id;
    for (const QString& id : settings.excludedApps)
        EXPECT_FALSE(id.startsWith(QLatin1String("com.apple.")) || id.endsWith(QLatin1String(".electron"))) << id.toStdString();
    EXPECT_FALSE(settings.pausedUntil);
    EXPECT_EQ(settings.menuEntryCount, 10);

    // Opening a store on empty defaults must leave the key absent, so that merely reading the
    // settings does not record them.
    DefaultsFixture f;
    ClipboardSettingsStore store(f.defaults);
    EXPECT_EQ(store.settings(), ClipboardSettings());
    EXPECT_EQ(f.writes.count(), 0);
    EXPECT_FALSE(f.defaults.contains(ClipboardSettingsStore::defaultsKey));

    QList<qint64> days;
    for (ClipboardRetention retention : ClipboardRetention::allCases())
        days.append(retention.rawValue());
    // The raw values count days, with 0 standing for forever. The comparison also fixes the order
    // of allCases().
    EXPECT_EQ(days, QList<qint64>({ 0, 30, 7, 1 }));
    // Seven days of 86,400 seconds each make 604,800.
    EXPECT_EQ(ClipboardRetention(ClipboardRetention::sevenDays).maximumAge(), 604'800.0);
    // Gigabytes are decimal here: five times 1,000,000,000 bytes, not five times 2 to the power
    // 30.
    EXPECT_EQ(ClipboardQuota(ClipboardQuota::gigabytes5).bytes(), 5'000'000'000);
}

TEST(ClipboardSettings, LoadingKeepsTheDefaultOfEveryMemberItCannotRead)
{
    // Numbers out of range are brought to the nearest bound: menuEntryCount 50 becomes 20 and -3
    // becomes 0, maximumEntries 0 becomes 1 and 250000 becomes 10000. A wrong type, a fraction
    // such as 7.5, or a retention or quota that is no listed case gives the default instead. An
    // empty excludedApps list is kept as a real choice, while null or a list with one non-string
    // element falls back whole. Members are judged singly, so a bad isEnabled does not cost a good
    // pausedUntil.
    const struct {
        const char* stored;
        ClipboardSettings expected;
    } cases[] = {
        { R"({"isEnabled":true})", with([](auto& s) { s.isEnabled = true; }) },
        { R"({"menuEntryCount":50})", with([](auto& s) { s.menuEntryCount = 20; }) },
        { R"({"menuEntryCount":-3})", with([](auto& s) { s.menuEntryCount = 0; }) },
        { R"({"menuEntryCount":"7"})", ClipboardSettings() },
        { R"({"menuEntryCount":7.5})", ClipboardSettings() },
        { R"({"maximumEntries":0})", with([](auto& s) { s.maximumEntries = 1; }) },
        { R"({"maximumEntries":-20})", with([](auto& s) { s.maximumEntries = 1; }) },
        { R"({"maximumEntries":250000})", with([](auto& s) { s.maximumEntries = 10000; }) },
        { R"({"maximumEntries":500})", with([](auto& s) { s.maximumEntries = 500; }) },
        { R"({"retention":14})", ClipboardSettings() },
        { R"({"retention":7})", with([](auto& s) { s.retention = ClipboardRetention::sevenDays; }) },
        { R"({"quota":300})", ClipboardSettings() },
        { R"({"quota":5000,"limitsSpace":true})", with([](auto& s) {
              // The stored 5000 counts millions of bytes, which makes the 5,000,000,000 that
              // bytes() returns for this case.
              s.quota = ClipboardQuota::gigabytes5;
              s.limitsSpace = true;
          }) },
        { R"({"excludedApps":[]})", with([](auto& s) { s.excludedApps.clear(); }) },
        { R"({"excludedApps":null})", ClipboardSettings() },
        { R"({"excludedApps":["a",1]})", ClipboardSettings() },
        { R"({"excludedApps":["org.example.Vault"]})", with([](auto& s) { s.excludedApps = { "org.example.Vault" }; }) },
        // A list stored before the defaults changed stays as it was stored.
        { R"({"excludedApps":["com.apple.Passwords","me.proton.pass.electron"]})",
            with([](auto& s) { s.excludedApps = { "com.apple.Passwords", "me.proton.pass.electron" }; }) },
        { R"({"pausedUntil":800000000.25,"isEnabled":"yes"})",
            with([](auto& s) { s.pausedUntil = ClipboardDate { 800'000'000.25 }; }) },
        { R"([{"isEnabled":true}])", ClipboardSettings() },
        { "not json", ClipboardSettings() },
        { "", ClipboardSettings() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(loaded(c.stored), c.expected);
    }

    // A value of another kind under the key is no stored record.
    DefaultsFixture f;
    // The bytes of this JSON would load, as the first row shows; here they are stored as a string
    // instead of a byte array, and the defaults result.
    f.defaults.set(ClipboardSettingsStore::defaultsKey, QStringLiteral(R"({"isEnabled":true})"));
    EXPECT_EQ(ClipboardSettingsStore(f.defaults).settings(), ClipboardSettings());
}

TEST(ClipboardSettings, EveryEffectiveChangeIsWrittenAtOnceAndReadBack)
{
    DefaultsFixture f;
    ClipboardSettingsStore store(f.defaults);
    QSignalSpy changes(&store, &ClipboardSettingsStore::changed);

    // Setting equal settings does nothing at all: no signal and no write. This differs from
    // modify, which signals in any case.
    store.setSettings(ClipboardSettings());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(f.writes.count(), 0);

    // A change in place tells observers even when it changes nothing, and writes nothing then.
    store.modify([](ClipboardSettings& s) { s.isEnabled = false; });
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.writes.count(), 0);

    store.modify([](ClipboardSettings& s) { s.pausedUntil = ClipboardDate { 812'345'678.901234 }; });
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(f.writes.count(), 1);
    const QJsonObject written = QJsonDocument::fromJson(*f.defaults.data(store.key())).object();
    // The whole record is written, not only the changed member. QJsonObject returns its keys
    // sorted, so the list can be compared directly; pausedUntil is among them only because it was
    // just set.
    EXPECT_EQ(written.keys(),
        QStringList({ "excludedApps", "isEnabled", "limitsSpace", "maximumEntries", "menuEntryCount", "pausedUntil",
            "quota", "retention" }));
    EXPECT_EQ(written.value(QLatin1String("quota")).toInteger(), 1000);
    // A second store on the same defaults must read the exact date back, so the fraction of a
    // second has to survive the JSON text.
    EXPECT_EQ(ClipboardSettingsStore(f.defaults).settings().pausedUntil, ClipboardDate { 812'345'678.901234 });

    // The new value is built from the defaults, so it also clears the pause. An unset pausedUntil
    // is left out of the record, as the check two lines down shows.
    store.setSettings(with([](auto& s) { s.menuEntryCount = 4; }));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(QJsonDocument::fromJson(*f.defaults.data(store.key())).object().contains(QLatin1String("pausedUntil")));

    // A store made from settings alone has no defaults behind it: it signals changes and keeps
    // them, but has an empty key and writes nothing.
    ClipboardSettingsStore memory(ClipboardSettings {});
    QSignalSpy memoryChanges(&memory, &ClipboardSettingsStore::changed);
    // Drops the writes made by the first store, so that a count of 0 speaks for the in-memory one.
    f.writes.clear();
    memory.modify([](ClipboardSettings& s) { s.isEnabled = true; });
    EXPECT_TRUE(memory.settings().isEnabled);
    EXPECT_EQ(memoryChanges.count(), 1);
    EXPECT_EQ(f.writes.count(), 0);
    EXPECT_TRUE(memory.key().isEmpty());
}

TEST(ClipboardSettings, IsPausedUntilTheMomentItself)
{
    // The end of a pause is exclusive. With pausedUntil equal to the moment the pause is over, and
    // with a value one greater it still holds; with none set there is no pause.
    const ClipboardDate moment { 900'000'000 };
    EXPECT_FALSE(ClipboardSettings().isPaused(moment));
    EXPECT_FALSE(with([&](auto& s) { s.pausedUntil = moment; }).isPaused(moment));
    EXPECT_TRUE(with([&](auto& s) { s.pausedUntil = moment + 1; }).isPaused(moment));
}

namespace {

// Builds an entry whose stored size is given freely and has nothing to do with its one-byte
// content, so the space limits can be tested with round numbers. The name is kept as the text,
// where names() finds it again.
ClipboardEntry entry(const char* name, qint64 size, bool image = false, double lastCopied = 0)
{
    ClipboardEntry e;
    // The id is derived from the name, so equal names give equal ids. Names within one list must
    // therefore differ, or one deletion would cover both.
    e.id = QUuid::createUuidV5(QUuid(), QByteArray(name));
    e.kind = image ? ClipboardKind::image : ClipboardKind::text;
    e.items = { ClipboardItem { { ClipboardRepresentation { image ? QStringLiteral("public.png")
                                                                   : QStringLiteral("public.utf8-plain-text"),
                                    QByteArray("x"), std::nullopt, 1 } },
        std::nullopt } };
    e.lastCopied = ClipboardDate { lastCopied };
    e.text = QString::fromLatin1(name);
    e.storedSize = size;
    return e;
}

// Walks the list rather than the set, because a QSet has no dependable order. Expected names are
// thus written in list order, not in the order of deletion.
QStringList names(const QList<ClipboardEntry>& entries, const QSet<QUuid>& ids)
{
    QStringList result;
    for (const ClipboardEntry& e : entries) {
        if (ids.contains(e.id))
            result.append(e.text);
    }
    return result;
}

} // namespace

TEST(ClipboardLimits, WorkedExamples)
{
    const ClipboardDate now { 10'000'000 };
    QList<ClipboardEntry> five;
    for (const char* name : { "a", "b", "c", "d", "e" })
        five.append(entry(name, 10, false, now.secondsSinceReferenceDate));
    QList<ClipboardEntry> secondSaved = five;
    // Saving b leaves a, c, d and e to be counted, so a limit of 3 deletes only e. A limit of 0
    // deletes those four and still spares b.
    secondSaved[1].isSaved = true;

    // With a limit of 86,400 seconds, an age of exactly that much stays and one second more goes.
    // A date in the future is not too old, and a saved entry stays however old it is.
    QList<ClipboardEntry> aged = { entry("day", 10, false, now.secondsSinceReferenceDate - 86'400),
        entry("older", 10, false, now.secondsSinceReferenceDate - 86'401),
        entry("future", 10, false, now.secondsSinceReferenceDate + 500),
        entry("kept", 10, false, now.secondsSinceReferenceDate - 365 * 86'400) };
    aged[3].isSaved = true;

    // The sizes add up to 130. Under a limit of 100, deleting the image frees 30 and the remaining
    // 100 just fits. Under a limit of 50, the old text goes next and leaves 60, still too much, so
    // the new text goes as well.
    const QList<ClipboardEntry> spaced = { entry("newText", 60), entry("image", 30, true), entry("oldText", 40) };
    // With the saved 200 in front the total is 330. The saved entry alone exceeds the limit of
    // 100, so deleting everything else cannot reach it, yet the saved entry stays.
    QList<ClipboardEntry> bigSaved = spaced;
    bigSaved.prepend(entry("saved", 200));
    bigSaved[0].isSaved = true;

    // The age limit has to act before the count limit of 2. Once "old" is gone, x and y fit;
    // counting first would let "old" take a place and push y out as well.
    const QList<ClipboardEntry> firstTooOld = { entry("old", 1, false, 0), entry("x", 1, false, now.secondsSinceReferenceDate),
        entry("y", 1, false, now.secondsSinceReferenceDate) };

    const struct {
        const char* name;
        ClipboardLimits limits;
        QList<ClipboardEntry> entries;
        QStringList deleted;
    } cases[] = {
        { "an empty list", ClipboardLimits(0, 1, 1), {}, {} },
        { "count 3 of five", ClipboardLimits(3, std::nullopt, std::nullopt), five, { "d", "e" } },
        { "saved entries do not count", ClipboardLimits(3, std::nullopt, std::nullopt), secondSaved, { "e" } },
        { "age limit at its bound", ClipboardLimits(100, 86'400, std::nullopt), aged, { "older" } },
        { "aged entries do not count", ClipboardLimits(2, 86'400, std::nullopt), firstTooOld, { "old" } },
        { "images go first", ClipboardLimits(100, std::nullopt, 100), spaced, { "image" } },
        { "then the oldest text", ClipboardLimits(100, std::nullopt, 50), spaced, { "newText", "image", "oldText" } },
        { "saved space is never freed", ClipboardLimits(100, std::nullopt, 100), bigSaved,
            { "newText", "image", "oldText" } },
        { "no entries allowed", ClipboardLimits(0, std::nullopt, std::nullopt), secondSaved, { "a", "c", "d", "e" } },
        { "a negative count", ClipboardLimits(-4, std::nullopt, std::nullopt), five, { "a", "b", "c", "d", "e" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current time is passed in, so the ages are exact and do not depend on the clock of
        // the machine.
        EXPECT_EQ(names(c.entries, c.limits.entriesToDelete(c.entries, now)), c.deleted);
    }
}

TEST(ClipboardLimits, MadeFromSettings)
{
    const ClipboardSettings settings = with([](auto& s) {
        s.maximumEntries = 42;
        s.retention = ClipboardRetention::thirtyDays;
        s.quota = ClipboardQuota::megabytes250;
    });
    // Thirty days make 2,592,000 seconds. The quota stays out of the limits while limitsSpace is
    // off, even though one is chosen.
    EXPECT_EQ(ClipboardLimits(settings), ClipboardLimits(42, 2'592'000, std::nullopt));
    ClipboardSettings limited = settings;
    limited.limitsSpace = true;
    EXPECT_EQ(ClipboardLimits(limited), ClipboardLimits(42, 2'592'000, 250'000'000));
    EXPECT_EQ(ClipboardLimits(ClipboardSettings()), ClipboardLimits(ClipboardSettings()));
}

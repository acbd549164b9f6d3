/*
 * Checks the capture preferences as a record, as JSON and as a stored value. The first tests
 * decode and encode the record directly and ask it for the capture folder and options. The store
 * tests then put a CapturePreferencesStore on top of a UserDefaults in a temporary directory, and
 * compare what the store holds with the bytes saved under its key. Signal spies on both objects
 * tell a notification to listeners apart from a save. Throughout, a value that can't be read falls
 * back to its default without being rewritten.
 */
#include "CaptureKit/CapturePreferences.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/XdgPaths.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One stored text and the change it should make to a default record. A case names just the members
// that differ, so an empty function means that the result equals the defaults.
struct DecodingCase {
    const char* name;
    QByteArray stored;
    std::function<void(CapturePreferences&)> expected; // applied to the defaults
};

} // namespace

TEST(CapturePreferences, DecodesMemberByMemberKeepingDefaultsForWhatItCannotRead)
{
    // The path holds a space, which the stored URL writes as %20. The case passes when both forms
    // decode to the same folder.
    const QUrl shots = QUrl::fromLocalFile(QStringLiteral("/home/u/My Shots/"));
    // A member counts when its JSON type and its value both fit. The number 1 is no bool, "60" is
    // no delay, and 30.5 is not rounded to 30. A folder must be an absolute file URL; a relative
    // one, a web address or null leaves it unset. One bad member doesn't stop the others: "gif"
    // keeps png while copyToClipboard in the same object is still read.
    const std::vector<DecodingCase> cases = {
        { "empty object", "{}", [](auto&) {} },
        { "unknown format keeps png, other members still read", R"({"format":"gif","copyToClipboard":false})",
            [](auto& p) { p.copyToClipboard = false; } },
        { "raw values are case-sensitive", R"({"format":"JPEG"})", [](auto&) {} },
        { "known format", R"({"format":"heic"})", [](auto& p) { p.format = ImageFormat::heic; } },
        { "delay that is no case", R"({"previewCloseDelay":7})", [](auto&) {} },
        { "delay zero is never", R"({"previewCloseDelay":0})",
            [](auto& p) { p.previewCloseDelay = PreviewCloseDelay::never; } },
        { "fractional delay", R"({"previewCloseDelay":30.5})", [](auto&) {} },
        { "delay as text", R"({"previewCloseDelay":"60"})", [](auto&) {} },
        { "bool as text, null and number", R"({"showPreview":"no","restoresPins":null,"hideDesktopIcons":1})",
            [](auto&) {} },
        { "every bool flipped",
            R"({"copyToClipboard":false,"saveAutomatically":false,"hideDesktopIcons":true,"hideDesktopWidgets":true,)"
            R"("includeWindowShadow":false,"showPreview":false,"openEditorAfterCapture":true,)"
            R"("saveEditableDocument":false,"joinsRecognizedLines":true,"restoresPins":false})",
            [](auto& p) {
                // These two chains and the JSON above must name the same flags. A flag flipped in
                // the JSON alone would stay at its default here and fail the comparison.
                p.copyToClipboard = p.saveAutomatically = p.includeWindowShadow = p.showPreview = false;
                p.saveEditableDocument = p.restoresPins = false;
                p.hideDesktopIcons = p.hideDesktopWidgets = p.openEditorAfterCapture = p.joinsRecognizedLines = true;
            } },
        { "folder as file URL", R"({"saveFolder":"file:///home/u/My%20Shots/"})",
            [&](auto& p) { p.saveFolder = shots; } },
        { "folder null", R"({"saveFolder":null,"format":"jpeg"})", [](auto& p) { p.format = ImageFormat::jpeg; } },
        { "folder not a URL", R"({"saveFolder":"http://[::1","showPreview":false})",
            [](auto& p) { p.showPreview = false; } },
        { "folder relative", R"({"saveFolder":"Shots"})", [](auto&) {} },
        { "folder not on this machine", R"({"saveFolder":"https://example.com/shots/"})", [](auto&) {} },
        { "folder of the wrong type", R"({"saveFolder":42})", [](auto&) {} },
        { "keys of a newer version are ignored", R"({"futureKey":[1,2],"saveAutomatically":false})",
            [](auto& p) { p.saveAutomatically = false; } },
    };
    for (const auto& c : cases) {
        // Starts from a new default record for each case, so no change carries over from the case
        // before.
        CapturePreferences expected;
        c.expected(expected);
        const auto decoded = CapturePreferences::decoded(c.stored);
        // Stops the test here if nothing was decoded, because the next line dereferences the
        // result.
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(*decoded, expected) << c.name;
    }
    // Text that is malformed, or whose top level is no object, gives no record at all. That
    // differs from "{}", which gives a record of defaults, so a caller can tell the two apart.
    for (const QByteArray& junk : { QByteArray("[1,2]"), QByteArray("not json"), QByteArray(), QByteArray("\"text\""),
             QByteArray("{\"format\":") })
        EXPECT_FALSE(CapturePreferences::decoded(junk).has_value()) << junk.constData();
}

TEST(CapturePreferences, EncodesCompactJsonThatReadsBackEqual)
{
    CapturePreferences plain;
    const QByteArray plainBytes = plain.encoded();
    // An unset folder is left out of the JSON altogether instead of being written as null.
    EXPECT_FALSE(plainBytes.contains("saveFolder"));
    EXPECT_FALSE(plainBytes.contains(' '));
    const QJsonObject object = QJsonDocument::fromJson(plainBytes).object();
    // Twelve keys are the format, the preview delay and ten switches. A chosen folder would add a
    // thirteenth, and a new member changes this number.
    EXPECT_EQ(object.size(), 12);
    EXPECT_EQ(object.value("format").toString(), "png");
    EXPECT_EQ(object.value("previewCloseDelay").toInt(), 10);
    EXPECT_EQ(object.value("restoresPins").toBool(), true);

    CapturePreferences custom;
    custom.saveFolder = QUrl::fromLocalFile(QStringLiteral("/home/u/Screen shots/"));
    custom.format = ImageFormat::jpeg;
    custom.previewCloseDelay = PreviewCloseDelay::oneMinute;
    custom.joinsRecognizedLines = true;
    EXPECT_TRUE(custom.encoded().contains(R"("saveFolder":"file:///home/u/Screen%20shots/")"));
    // The decoded side is an optional, so this also fails when decoding gives nothing.
    EXPECT_EQ(CapturePreferences::decoded(custom.encoded()), custom);
}

TEST(CapturePreferences, CaptureFolderIsTheChosenOneOrPicturesVantorelle)
{
    CapturePreferences preferences;
    EXPECT_EQ(preferences.captureFolder().toLocalFile(), Files::picturesDirectory() + "/Vantorelle");
    // Asking for the folder must not create it. The check needs a pictures directory that has no
    // such folder yet.
    EXPECT_FALSE(QDir(preferences.captureFolder().toLocalFile()).exists());
    preferences.saveFolder = QUrl::fromLocalFile("/tmp/shots/");
    EXPECT_EQ(preferences.captureFolder(), QUrl::fromLocalFile("/tmp/shots/"));
}

TEST(CapturePreferences, CaptureOptionsCarryTheTwoDesktopSwitchesAndNoOwnWindow)
{
    // The first pair spells out its type because the bare braces after it have none of their own.
    // The four pairs cover both switches in each combination, so swapping them would be noticed.
    for (const auto& [icons, widgets] : { std::pair { false, false }, { true, false }, { false, true }, { true, true } }) {
        CapturePreferences preferences;
        preferences.hideDesktopIcons = icons;
        preferences.hideDesktopWidgets = widgets;
        // Settings that have nothing to do with what is left out change nothing.
        preferences.includeWindowShadow = !icons;
        const CaptureOptions options = preferences.captureOptions();
        EXPECT_EQ(options.hideDesktopIcons, icons);
        EXPECT_EQ(options.hideDesktopWidgets, widgets);
        // With no own window listed, WindowExclusionPolicy leaves the program's own windows out of
        // the capture.
        EXPECT_TRUE(options.includedOwnWindows.isEmpty());
    }
}

TEST(PreviewCloseDelay, RawValuesAndDurations)
{
    EXPECT_EQ(PreviewCloseDelay::fromRawValue(0), PreviewCloseDelay::never);
    EXPECT_EQ(PreviewCloseDelay::fromRawValue(60), PreviewCloseDelay::oneMinute);
    EXPECT_FALSE(PreviewCloseDelay::fromRawValue(7).has_value());
    // The raw value is the number of seconds, except that 0 has no duration at all. A caller
    // therefore has to handle the missing value and can't mistake it for closing at once.
    EXPECT_FALSE(PreviewCloseDelay(PreviewCloseDelay::never).duration().has_value());
    EXPECT_EQ(PreviewCloseDelay(PreviewCloseDelay::fiveSeconds).duration(), std::chrono::seconds(5));
    QList<int> raw;
    for (PreviewCloseDelay delay : PreviewCloseDelay::allCases())
        raw << delay.rawValue();
    // The order counts as well as the values. The parentheses keep the macro from splitting the
    // list at its commas.
    EXPECT_EQ(raw, (QList<int> { 0, 5, 10, 30, 60 }));
}

// GoogleTest builds a new fixture for each test, so the tests share no stored values. The
// directory is declared before the defaults because they take its path, and it is destroyed after
// them.
class CapturePreferencesStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Defaults::UserDefaults defaults { dir.path(), QStringLiteral("test") };
    const QString key = CapturePreferencesStore::defaultKey;
};

TEST_F(CapturePreferencesStoreTest, LoadsWithoutWritingAndKeepsDefaultsForDamagedValues)
{
    {
        // Lives in its own block so that it is gone before the stored value is changed below.
        CapturePreferencesStore store(defaults);
        EXPECT_EQ(store.preferences(), CapturePreferences());
        EXPECT_FALSE(defaults.contains(key));
    }
    // The same JSON as a string is not the stored form: defaults, and the value stays as it was.
    defaults.set(key, QStringLiteral(R"({"format":"jpeg"})"));
    // A new store is made for each stored value, so what an earlier one had loaded plays no part.
    EXPECT_EQ(CapturePreferencesStore(defaults).preferences(), CapturePreferences());
    EXPECT_EQ(defaults.string(key), QStringLiteral(R"({"format":"jpeg"})"));

    // Bytes that are no JSON cost the whole record and give plain defaults, again without an
    // exception.
    defaults.set(key, QByteArray("\x89PNG junk"));
    EXPECT_EQ(CapturePreferencesStore(defaults).preferences(), CapturePreferences());

    // The format is readable and showPreview is not, so just showPreview falls back. The check at
    // the end shows that loading doesn't write the repaired record over the damaged one.
    defaults.set(key, QByteArray(R"({"format":"jpeg","showPreview":"yes"})"));
    CapturePreferences expected;
    expected.format = ImageFormat::jpeg;
    EXPECT_EQ(CapturePreferencesStore(defaults).preferences(), expected);
    EXPECT_EQ(defaults.data(key), QByteArray(R"({"format":"jpeg","showPreview":"yes"})"));
}

TEST_F(CapturePreferencesStoreTest, WholeWritesSignalAndSaveOnlyWhenTheRecordChanges)
{
    CapturePreferencesStore store(defaults);
    // The first spy counts what listeners of the store are told, the second counts changes to the
    // stored defaults. Both start after the store is built, so loading is not counted.
    QSignalSpy changes(&store, &CapturePreferencesStore::changed);
    QSignalSpy writes(&defaults, &Defaults::UserDefaults::changed);

    // The store already holds the defaults, so setting an equal record neither signals nor saves.
    store.setPreferences(CapturePreferences());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(writes.count(), 0);

    CapturePreferences changed;
    changed.format = ImageFormat::heic;
    store.setPreferences(changed);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(writes.count(), 1);
    // If nothing was saved, the empty bytes decode to no record and the comparison fails without
    // dereferencing an empty optional.
    EXPECT_EQ(CapturePreferences::decoded(defaults.data(key).value_or(QByteArray())), changed);
    EXPECT_EQ(CapturePreferencesStore(defaults).preferences(), changed);
}

TEST_F(CapturePreferencesStoreTest, InPlaceChangesAlwaysNotifyButSaveOnlyRealChanges)
{
    CapturePreferencesStore store(defaults);
    QSignalSpy changes(&store, &CapturePreferencesStore::changed);
    QSignalSpy writes(&defaults, &Defaults::UserDefaults::changed);

    // showPreview is true already, so the record stays equal. Unlike setPreferences, modify still
    // signals, but it saves nothing: one change, no write.
    store.modify([](CapturePreferences& p) { p.showPreview = true; });
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(writes.count(), 0);

    // A real change raises both counts, the signal to 2 and the saves to 1.
    store.modify([](CapturePreferences& p) { p.previewCloseDelay = PreviewCloseDelay::oneMinute; });
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(defaults.data(key).value_or(QByteArray()).contains(R"("previewCloseDelay":60)"));
    EXPECT_EQ(store.preferences().previewCloseDelay.duration(), std::chrono::seconds(60));
}

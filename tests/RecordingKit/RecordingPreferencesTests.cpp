/*
 * Exercises recording preferences as a typed record, as JSON bytes, and as a value kept under one
 * key of a defaults store. Raw JSON goes into a Defaults::UserDefaults, a
 * RecordingPreferencesStore reads it into a record, and changed records travel back through
 * encoded(). Reading is forgiving member by member and leaves the stored bytes alone, while
 * writing happens only when the record differs. The fixture gives a test its own defaults object,
 * and a second store built on that object shows what was really persisted.
 */
#include "Platform/Defaults/UserDefaults.h"
#include "RecordingKit/RecordingPreferencesStore.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RecordingPreferencesStoreTest : public ::testing::Test {
protected:
    // The environment has to be isolated before its root is read, because the defaults object gets
    // its config path from that root.
    void SetUp() override
    {
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/config", "test");
    }

    // Stores the value first and then builds a new store, so the result comes from reading the
    // defaults and not from a record an earlier store still holds.
    RecordingPreferences loaded(const QVariant& stored)
    {
        defaults->set(key, stored);
        return RecordingPreferencesStore(*defaults).preferences();
    }

    const QString key = QStringLiteral("recordingPreferences");
    // Held by pointer because the path it needs exists only once SetUp has run, which is after the
    // fixture's own construction.
    std::unique_ptr<Defaults::UserDefaults> defaults;
};

// Starts from the default record, so an expected value names only the members that should differ
// from the defaults.
RecordingPreferences with(const std::function<void(RecordingPreferences&)>& change)
{
    RecordingPreferences preferences;
    change(preferences);
    return preferences;
}

} // namespace

// Covers decoding one member at a time: a member that is missing, of the wrong type or out of
// range falls back to its default without spoiling its neighbours.
TEST_F(RecordingPreferencesStoreTest, StoredValuesAreReadMemberByMemberAndNeverWrittenBack)
{
    const RecordingPreferences defaultRecord;
    struct Case {
        const char* stored;
        RecordingPreferences expected;
    };
    // In the first row 7 is no countdown, so that member stays at three seconds while frameRate 30
    // is taken. Numbers in quotes are not converted, 10.5 is not rounded to 10, and 1 does not
    // stand for true.
    const Case cases[] = {
        { R"({"countdown":7,"frameRate":30})", with([](auto& p) { p.frameRate = RecordingFrameRate::thirty; }) },
        { R"({"frameRate":"60","countdown":"5"})", defaultRecord },
        { R"({"countdown":10.5,"resolution":"Sharp","showsPointer":1})", defaultRecord },
        { R"({"countdown":0,"resolution":"light","showsClicks":false,"recordsSystemAudio":true,"extra":[1]})",
            with([](auto& p) {
                // Zero is a real choice, not a missing value, so it must replace the default of
                // three seconds. The unknown key "extra" in the same object is ignored.
                p.countdown = RecordingCountdown::none;
                p.resolution = RecordingResolution::light;
                p.showsClicks = false;
                p.recordsSystemAudio = true;
            }) },
        { R"({"microphone":{"id":"alsa_input.usb","name":"USB <b>Mic</b>"},"countdown":5})", with([](auto& p) {
              p.countdown = RecordingCountdown::fiveSeconds;
              // The name is kept character for character, markup included. A microphone needs both
              // id and name as strings: the rows below that lack the name or give a number lose
              // the microphone, yet still keep a valid showsPointer.
              p.microphone = MicrophoneChoice { "alsa_input.usb", "USB <b>Mic</b>" };
          }) },
        { R"({"microphone":{"id":"alsa_input.usb"},"showsPointer":false})", with([](auto& p) { p.showsPointer = false; }) },
        { R"({"microphone":{"id":"alsa_input.usb","name":3}})", defaultRecord },
        { R"({"microphone":null})", defaultRecord },
        { R"({"countdown":null,"frameRate":null})", defaultRecord },
        { "[1, 2]", defaultRecord },
        { "not json", defaultRecord },
        { "", defaultRecord },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(loaded(QByteArray(c.stored)), c.expected);
        // Reading leaves the stored value as it was.
        EXPECT_EQ(defaults->data(key), QByteArray(c.stored));
    }
    // A value of another kind under the key counts as nothing stored, and stays.
    EXPECT_EQ(loaded(QStringLiteral(R"({"countdown":10})")), defaultRecord);
    // As bytes this JSON would give ten seconds, since 10 is a valid countdown. The default result
    // therefore shows that the type of the stored value matters, not just its text.
    EXPECT_EQ(defaults->string(key), QStringLiteral(R"({"countdown":10})"));
}

TEST_F(RecordingPreferencesStoreTest, TheDefaultsAreStoredWithSixKeysAndReadBackEqual)
{
    const RecordingPreferences preferences;
    EXPECT_EQ(preferences.countdown, RecordingCountdown::threeSeconds);
    EXPECT_EQ(preferences.frameRate, RecordingFrameRate::sixty);
    EXPECT_EQ(preferences.resolution, RecordingResolution::balanced);
    EXPECT_TRUE(preferences.showsPointer);
    EXPECT_TRUE(preferences.showsClicks);
    EXPECT_FALSE(preferences.recordsSystemAudio);
    EXPECT_FALSE(preferences.microphone);

    // Parsed before comparing, so the order of keys in the encoded bytes doesn't matter. An unset
    // microphone has no key at all, which leaves six.
    const QJsonObject json = QJsonDocument::fromJson(preferences.encoded()).object();
    EXPECT_EQ(json, (QJsonObject { { "countdown", 3 }, { "frameRate", 60 }, { "resolution", "balanced" },
                        { "showsPointer", true }, { "showsClicks", true }, { "recordsSystemAudio", false } }));
    EXPECT_EQ(RecordingPreferences::decoded(preferences.encoded()), preferences);

    const auto chosen = with([](auto& p) { p.microphone = MicrophoneChoice { "id", "Name" }; });
    EXPECT_EQ(QJsonDocument::fromJson(chosen.encoded()).object().value("microphone").toObject(),
        (QJsonObject { { "id", "id" }, { "name", "Name" } }));
    EXPECT_EQ(RecordingPreferences::decoded(chosen.encoded()), chosen);
}

// Pins down two separate decisions: whether listeners are told of a change, and whether the
// defaults are written.
TEST_F(RecordingPreferencesStoreTest, OnlyAChangeIsWrittenAndAReplacementByAnEqualRecordIsNotEvenHeard)
{
    RecordingPreferencesStore store(*defaults);
    QSignalSpy changes(&store, &RecordingPreferencesStore::changed);
    EXPECT_FALSE(defaults->contains(key));

    // Equal record: no signal, no write.
    store.setPreferences(RecordingPreferences());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(defaults->contains(key));

    // An in-place change that changes nothing is heard but not written.
    store.modify([](RecordingPreferences& p) { p.microphone.reset(); });
    // modify() signals without comparing the record before and after. The write does compare, so
    // resetting a microphone that was already unset leaves the key absent.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(defaults->contains(key));

    store.modify([](RecordingPreferences& p) { p.microphone = MicrophoneChoice { "mic", "Mic" }; });
    EXPECT_EQ(changes.count(), 2);
    // An assertion that ends the test, because the stored bytes are dereferenced further down.
    ASSERT_TRUE(defaults->data(key));
    EXPECT_EQ(RecordingPreferencesStore(*defaults).preferences().microphone, (MicrophoneChoice { "mic", "Mic" }));

    // The replacement starts from the defaults and has no microphone, so the one saved above must
    // vanish from the JSON instead of being merged in.
    store.setPreferences(with([](auto& p) { p.frameRate = RecordingFrameRate::thirty; }));
    EXPECT_EQ(changes.count(), 3);
    const QJsonObject stored = QJsonDocument::fromJson(*defaults->data(key)).object();
    EXPECT_EQ(stored.value("frameRate"), 30);
    EXPECT_FALSE(stored.contains("microphone"));

    // A damaged stored value is left alone until a change is saved over it.
    defaults->set(key, QByteArray("{damaged"));
    RecordingPreferencesStore reread(*defaults);
    EXPECT_EQ(reread.preferences(), RecordingPreferences());
    EXPECT_EQ(defaults->data(key), QByteArray("{damaged"));
}

TEST(RecordingPreferenceCases, RawValuesAreTheOnlyWayIn)
{
    // Compared as a list, so the order of the cases is fixed along with their number.
    EXPECT_EQ(RecordingCountdown::allCases(), (QList<RecordingCountdown> { RecordingCountdown::none,
                                                  RecordingCountdown::threeSeconds, RecordingCountdown::fiveSeconds,
                                                  RecordingCountdown::tenSeconds }));
    for (qint64 raw : { 0, 3, 5, 10 })
        EXPECT_EQ(RecordingCountdown::fromRawValue(raw)->rawValue(), raw);
    // 30 is a frame rate but not a countdown, and 1 and 7 are not moved to the nearest case.
    for (qint64 raw : { -3, 1, 7, 30 })
        EXPECT_FALSE(RecordingCountdown::fromRawValue(raw));
    EXPECT_FALSE(RecordingFrameRate::fromRawValue(59));
    EXPECT_EQ(RecordingFrameRate::fromRawValue(30), RecordingFrameRate::thirty);
    EXPECT_EQ(RecordingResolution::fromRawValue("light"), RecordingResolution::light);
    // Matching is case-sensitive, which is also why "Sharp" was ignored when decoding above.
    EXPECT_FALSE(RecordingResolution::fromRawValue("LIGHT"));
}

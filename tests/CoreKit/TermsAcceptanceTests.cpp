/*
 * Checks that acceptance of the terms is stored, read back and announced correctly, against a real
 * defaults store in an isolated test folder. Accepting writes a version and a moment, emits a
 * signal, logs a line and runs the callback. A new TermsAcceptance on the same store then derives
 * its state from those two values, which is how the tests stand in for a later launch. The version
 * alone decides acceptance; the moment is extra information that may be absent.
 */
#include "CoreKit/TermsAcceptance.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/SystemLog/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class TermsAcceptanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Isolation comes first because the path on the next line is built from the test root.
        TestEnvironment::isolate();
        defaults = std::make_unique<Defaults::UserDefaults>(TestEnvironment::root() + "/defaults", "terms");
    }
    // Owned by the fixture, so it outlives every TermsAcceptance that a test body creates on it.
    std::unique_ptr<Defaults::UserDefaults> defaults;
};

// The 250 milliseconds are deliberate: the equality checks after storing and rereading would fail
// if the store kept whole seconds only.
const QDateTime moment = QDateTime::fromString(QStringLiteral("2026-12-01T09:30:15.250Z"), Qt::ISODateWithMs);

} // namespace

TEST_F(TermsAcceptanceTest, AcceptingStoresTypedValuesAndStartsServicesOnce)
{
    SystemLog::ScopedCapture log;
    TermsAcceptance terms(*defaults);
    EXPECT_FALSE(terms.isAccepted());
    EXPECT_FALSE(terms.acceptedAt());

    int started = 0;
    // The callback and the spy must be in place before accept, or the single start and the single
    // signal would go uncounted.
    terms.setOnAccept([&] { ++started; });
    QSignalSpy accepted(&terms, &TermsAcceptance::isAcceptedChanged);

    terms.accept(moment);
    EXPECT_TRUE(terms.isAccepted());
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(started, 1);
    // The version is spelled out here and in the reread below, so both strings must change along
    // with the current version.
    EXPECT_EQ(log.sink().messages(QStringLiteral("app")), QStringList { "Terms of use 2026-11-19.2 accepted" });
    EXPECT_EQ(terms.acceptedAt(), moment);

    // A second acceptance changes nothing: first moment kept, no write, no log line, no second start.
    QSignalSpy written(defaults.get(), &Defaults::UserDefaults::changed);
    terms.accept(moment.addDays(3));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(log.sink().messages(QStringLiteral("app")).size(), 1);
    EXPECT_EQ(terms.acceptedAt(), moment);

    // What the next launch reads back from the file keeps the types: a string and a date.
    Defaults::UserDefaults reread(TestEnvironment::root() + "/defaults", "terms");
    EXPECT_EQ(reread.object(TermsAcceptance::versionKey).typeId(), QMetaType::QString);
    EXPECT_EQ(reread.string(TermsAcceptance::versionKey), QStringLiteral("2026-11-19.2"));
    EXPECT_EQ(reread.object(TermsAcceptance::dateKey).typeId(), QMetaType::QDateTime);
    EXPECT_EQ(reread.date(TermsAcceptance::dateKey), moment);
    TermsAcceptance nextLaunch(reread);
    EXPECT_TRUE(nextLaunch.isAccepted());
    EXPECT_EQ(nextLaunch.acceptedAt(), moment);
}

TEST_F(TermsAcceptanceTest, OtherVersionsAndMistypedValuesAreNotAccepted)
{
    // The match must be exact in type and text: no older version, missing suffix, leading space,
    // number or list will do. The byte array holds the right characters and would pass if the
    // value were first turned into a string.
    const QVariant versions[] = {
        QStringLiteral("2025-01-01.1"),
        QStringLiteral("2026-11-19"),
        QStringLiteral(" 2026-11-19.2"),
        QVariant(qint64(2026111902)),
        QVariant(20261119.2),
        QVariant(QByteArray("2026-11-19.2")),
        QVariant(QVariantList { QStringLiteral("2026-11-19.2") }),
    };
    for (const QVariant& version : versions) {
        SCOPED_TRACE(version.toString().toStdString());
        ASSERT_TRUE(defaults->set(TermsAcceptance::versionKey, version));
        // A valid moment is stored each time, so the refusal can only come from the version, and
        // the moment must stay hidden while the version does not match.
        ASSERT_TRUE(defaults->set(TermsAcceptance::dateKey, moment));
        TermsAcceptance terms(*defaults);
        EXPECT_FALSE(terms.isAccepted());
        EXPECT_FALSE(terms.acceptedAt());
    }

    // The current version with a moment that is not a date: accepted, with no moment.
    defaults->set(TermsAcceptance::versionKey, TermsAcceptance::currentVersion());
    // Stored as text, the moment is not parsed back into a date, and its absence does not undo the
    // acceptance.
    defaults->set(TermsAcceptance::dateKey, moment.toString(Qt::ISODate));
    TermsAcceptance terms(*defaults);
    EXPECT_TRUE(terms.isAccepted());
    EXPECT_FALSE(terms.acceptedAt());
}

TEST_F(TermsAcceptanceTest, ForcedAcceptanceWritesNothing)
{
    int started = 0;
    // The second argument forces acceptance. accept then finds the terms already accepted and
    // returns without a write or a start, so no moment exists either.
    TermsAcceptance terms(*defaults, true);
    terms.setOnAccept([&] { ++started; });
    EXPECT_TRUE(terms.isAccepted());
    terms.accept(moment);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(defaults->contains(TermsAcceptance::versionKey));
    EXPECT_FALSE(terms.acceptedAt());

    // An older acceptance is asked again, and accepting the current one overwrites its keys.
    defaults->set(TermsAcceptance::versionKey, QStringLiteral("2025-01-01.1"));
    // Built without the forcing argument and after the old version is stored, so its state comes
    // from the store alone.
    TermsAcceptance older(*defaults);
    EXPECT_FALSE(older.isAccepted());
    older.accept(moment);
    EXPECT_EQ(defaults->string(TermsAcceptance::versionKey), TermsAcceptance::currentVersion());
    EXPECT_EQ(older.acceptedAt(), moment);
}

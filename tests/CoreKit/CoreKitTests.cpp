/*
 * Checks the small building blocks of the app one by one: timing summaries, version and name
 * texts, the language choice, the autostart entry and the text form of numbers. The tests don't
 * depend on each other's results, and several run a table of inputs through one function. Those
 * for folders, system languages and autostart work through environment variables, which belong to
 * the whole process, so the values have to be in place before the call that reads them.
 */
#include "CoreKit/AppInfo.h"
#include "CoreKit/AppLanguage.h"
#include "CoreKit/LatencyStats.h"
#include "CoreKit/LoginItem.h"
#include "CoreKit/SwiftText.h"
#include "Platform/Defaults/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Nearest rank picks an actual sample and never averages: the rank is the share times the count,
// rounded up. For 4 samples the median is rank 2 and p95 is 3.8, so rank 4; sorted, 3, 1, 4, 2 ms
// give 2 ms and 4 ms.
TEST(LatencyStats, SummariesFollowNearestRank)
{
    struct Case {
        QList<Duration> samples;
        Duration median, p95;
    };
    const QList<Case> cases = {
        {{5ms}, 5ms, 5ms},
        {{3ms, 1ms, 4ms, 2ms}, 2ms, 4ms},
        {{1ms, 2ms}, 1ms, 2ms},
        {{2ms, 2ms, 2ms, 9ms}, 2ms, 9ms},
    };
    for (const auto& c : cases) {
        auto stats = LatencyStats::fromSamples(c.samples);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->count, c.samples.size());
        EXPECT_EQ(stats->median, c.median);
        EXPECT_EQ(stats->p95, c.p95);
    }
    // Without samples there is no summary at all, not one filled with zeros.
    EXPECT_FALSE(LatencyStats::fromSamples({}));

    QList<Duration> hundred;
    for (int i = 1; i <= 100; ++i)
        hundred.append(Duration(i));
    // In descending order index 49 would hold 51, so the expected 50 shows that the samples are
    // sorted first.
    std::reverse(hundred.begin(), hundred.end());
    auto stats = LatencyStats::fromSamples(hundred);
    EXPECT_EQ(stats->median, Duration(50)); // index 49
    EXPECT_EQ(stats->p95, Duration(95));    // index 94
    EXPECT_EQ(stats->min, Duration(1));
    EXPECT_EQ(stats->max, Duration(100));

    EXPECT_EQ(LatencyStats::fromSamples({5ms})->summary(),
        QStringLiteral("n=1 min=5.0 ms median=5.0 ms p95=5.0 ms max=5.0 ms"));
}

TEST(LatencyStats, FormatMilliseconds)
{
    EXPECT_EQ(formatMilliseconds(1250ms), QStringLiteral("1250.0 ms"));
    EXPECT_EQ(formatMilliseconds(40us), QStringLiteral("0.0 ms"));
    EXPECT_EQ(formatMilliseconds(Duration(2)), QStringLiteral("0.0 ms"));
    // The double nearest to 8.45 lies slightly below it, so one decimal gives 8.4.
    EXPECT_EQ(formatMilliseconds(8450us), QStringLiteral("8.4 ms")); // printf rounding of 8.45
    EXPECT_EQ(formatMilliseconds(-3ms), QStringLiteral("-3.0 ms"));
}

// Each value falls back on its own, so a missing build number leaves the version as it is.
TEST(AppInfo, VersionAndNameFallBackOnMissingOrMistypedValues)
{
    EXPECT_EQ(AppInfo::versionText({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"}}),
        QStringLiteral("1.4.2 (57)"));
    EXPECT_EQ(AppInfo::versionText({{"CFBundleShortVersionString", "1.4.2"}}), QStringLiteral("1.4.2 (0)"));
    EXPECT_EQ(AppInfo::versionText({}), QStringLiteral("0.0.0 (0)"));
    // The build number counts only as a string: the integer 57 is passed over and 0 appears, just
    // as if the key were missing.
    EXPECT_EQ(AppInfo::versionText({{"CFBundleVersion", 57}}), QStringLiteral("0.0.0 (0)"));
    EXPECT_EQ(AppInfo::displayName({{"CFBundleDisplayName", 12}}), QStringLiteral("Vantorelle"));
    EXPECT_EQ(AppInfo::bundleIdentifier({}), QStringLiteral("com.zelvix.vantorelle"));
    EXPECT_EQ(AppInfo::bundleIdentifier(), QStringLiteral("com.zelvix.vantorelle"));
}

TEST(AppInfo, ApplicationSupportLivesUnderXdgDataHome)
{
    const QString dir = AppInfo::applicationSupportDirectory();
    // Built from the variable, so XDG_DATA_HOME must be set when this runs. The folder has to
    // exist once its path has been asked for.
    EXPECT_EQ(dir, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/com.zelvix.vantorelle"));
    EXPECT_TRUE(QDir(dir).exists());
}

// The first language alone decides, without its region: "it-IT" gives Italian, while "fr" before
// "it" gives the system choice, as does having no list.
TEST(AppLanguage, ChoiceFromLanguageLists)
{
    struct Case {
        std::optional<QStringList> languages;
        AppLanguage expected;
    };
    const QList<Case> cases = {
        {QStringList{"it-IT", "en"}, AppLanguage::italian},
        {QStringList{"it"}, AppLanguage::italian},
        {QStringList{"en-GB"}, AppLanguage::english},
        {QStringList{"de"}, AppLanguage::system},
        {QStringList{"fr", "it"}, AppLanguage::system},
        {QStringList{}, AppLanguage::system},
        {std::nullopt, AppLanguage::system},
        {QStringList{""}, AppLanguage::system},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLanguage::fromLanguages(c.languages), c.expected) << c.languages.value_or(QStringList{"<none>"}).join(",").toStdString();

    EXPECT_EQ(AppLanguage::fromRawValue("it"), AppLanguage(AppLanguage::italian));
    // The raw value is the language code; the English name isn't accepted.
    EXPECT_FALSE(AppLanguage::fromRawValue("Italian"));
    EXPECT_EQ(AppLanguage(AppLanguage::italian).nativeName(), QStringLiteral("Italiano"));
    EXPECT_FALSE(AppLanguage(AppLanguage::system).nativeName());
}

TEST(AppLanguage, StoredChoiceRoundTripsThroughTheAppsOwnDomain)
{
    QTemporaryDir dir;
    Defaults::UserDefaults defaults(dir.path(), "com.zelvix.vantorelle");
    EXPECT_EQ(AppLanguage::current(defaults, defaults.domain()), AppLanguage::system);

    AppLanguage::apply(AppLanguage::italian, defaults);
    EXPECT_EQ(defaults.object("AppleLanguages"), QVariant(QVariantList{"it"}));
    // A second object on the same folder, so the choice has to come from storage and not from the
    // first object's memory.
    Defaults::UserDefaults reopened(dir.path(), "com.zelvix.vantorelle");
    EXPECT_EQ(AppLanguage::current(reopened, reopened.domain()), AppLanguage::italian);

    // A stored value that isn't one of the app's choices counts as the system choice, be it
    // another language or, below, a bare string where a list belongs.
    defaults.set("AppleLanguages", QVariantList{"de"});
    EXPECT_EQ(AppLanguage::current(defaults, defaults.domain()), AppLanguage::system);
    defaults.set("AppleLanguages", QStringLiteral("it"));
    EXPECT_EQ(AppLanguage::current(defaults, defaults.domain()), AppLanguage::system);

    AppLanguage::apply(AppLanguage::system, defaults);
    // Going back to the system choice removes the key instead of storing a value for it.
    EXPECT_FALSE(defaults.contains("AppleLanguages"));
}

// LC_ALL outranks LC_MESSAGES, which outranks LANG. LANGUAGE goes in front of the winner, so
// "it:en" with en_US gives it, en, en-US; under the C locale it is ignored and English is left.
TEST(AppLanguage, SystemLanguagesComeFromTheLocaleEnvironment)
{
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"", "", "", "it_IT.UTF-8", {"it-IT"}},
        {"it:en", "", "", "en_US.UTF-8", {"it", "en", "en-US"}},
        {"", "", "it_CH.UTF-8", "en_US.UTF-8", {"it-CH"}},
        {"", "de_DE.UTF-8", "it_IT", "en_US", {"de-DE"}},
        {"it", "C", "", "", {"en"}},
        {"", "", "", "", {"en"}},
    };
    const QByteArray saved = qgetenv("LC_ALL");
    for (const auto& c : cases) {
        qputenv("LANGUAGE", c.language);
        qputenv("LC_ALL", c.lcAll);
        qputenv("LC_MESSAGES", c.lcMessages);
        qputenv("LANG", c.lang);
        EXPECT_EQ(AppLanguage::systemPreferredLanguages(), c.expected) << c.language << "|" << c.lcAll << "|" << c.lang;
    }
    qputenv("LC_ALL", saved);
}

// An explicit choice ignores the system's list. The system choice walks that list in order: de-DE
// has no match, so it-IT gives "it". With no match at all English is used, and with nothing
// available there is no result.
TEST(AppLanguage, ResolvedLocalization)
{
    const QStringList available{"en", "it"};
    EXPECT_EQ(AppLanguage::resolvedLocalization(AppLanguage::english, {"it-IT"}, available), QStringLiteral("en"));
    EXPECT_EQ(AppLanguage::resolvedLocalization(AppLanguage::italian, {"en"}, available), QStringLiteral("it"));
    EXPECT_EQ(AppLanguage::resolvedLocalization(AppLanguage::system, {"de-DE", "it-IT"}, available), QStringLiteral("it"));
    EXPECT_EQ(AppLanguage::resolvedLocalization(AppLanguage::system, {"fr"}, available), QStringLiteral("en"));
    EXPECT_FALSE(AppLanguage::resolvedLocalization(AppLanguage::system, {"it"}, {}));
}

TEST(LoginItem, WritesAndRemovesTheAutostartEntry)
{
    // Comes before the path is built, because the path is read from XDG_CONFIG_HOME.
    TestEnvironment::isolate();
    const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/com.zelvix.vantorelle.desktop";
    EXPECT_EQ(LoginItem::entryPath(), path);
    EXPECT_FALSE(LoginItem::isEnabled());

    LoginItem::setEnabled(true);
    EXPECT_TRUE(LoginItem::isEnabled());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    // The quotes keep a program path with spaces together as one argument.
    EXPECT_TRUE(entry.contains("\nExec=\""));
    file.close();

    // A desktop that switched the entry off by hand counts as off.
    QFile::remove(path);
    QFile hidden(path);
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("[Desktop Entry]\nType=Application\nHidden=true\n");
    hidden.close();
    // The file exists here, so isEnabled() has to look at its content and not just for its
    // presence.
    EXPECT_FALSE(LoginItem::isEnabled());

    // Switching off deletes the entry even when it was already hidden. Doing it again with no file
    // left must pass quietly.
    LoginItem::setEnabled(false);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_NO_THROW(LoginItem::setEnabled(false));
}

// Whole numbers keep a ".0" and very large ones turn to an exponent. Points, sizes and rectangles
// write each of their numbers in the same form.
TEST(SwiftText, TextFormsOfValues)
{
    EXPECT_EQ(SwiftText::real(2.0), "2.0");
    EXPECT_EQ(SwiftText::real(0.1), "0.1");
    EXPECT_EQ(SwiftText::real(-1.5), "-1.5");
    EXPECT_EQ(SwiftText::real(1e16), "1e+16");
    EXPECT_EQ(SwiftText::real(0.0), "0.0");
    EXPECT_EQ(SwiftText::point(QPointF(120, 80)), "(120.0, 80.0)");
    EXPECT_EQ(SwiftText::rect(QRectF(10, 20, 800, 600)), "(10.0, 20.0, 800.0, 600.0)");
    EXPECT_EQ(SwiftText::size(QSizeF(1.25, 3)), "(1.25, 3.0)");
}

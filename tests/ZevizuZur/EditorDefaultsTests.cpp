/*
 * Checks the editor's default settings: their built-in values, their JSON form, their conversion
 * into a document's background, and the store that keeps them in the user's settings. Decoding
 * repairs a stored object member by member, while input that is not a JSON object is refused as a
 * whole. The store starts from what it can decode or from the built-ins, and writes when a change
 * gives an unequal value that can be encoded. The store tests use a temporary settings folder and
 * reopen it, once from a second process, to see what really reached the disk.
 */
#include "Platform/Defaults/UserDefaults.h"
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/EditorDefaultsStore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

const AnnotationColor blue { 0, 0, 1, 1 };

// Expected values are the built-ins with a few changes, so a comparison also proves that the
// members a case does not mention fell back.
EditorDefaults builtInWith(const std::function<void(EditorDefaults&)>& change)
{
    EditorDefaults defaults = EditorDefaults::builtIn();
    change(defaults);
    return defaults;
}

} // namespace

TEST(EditorDefaults, BuiltInValues)
{
    // The other tests compare against builtIn() itself and would not notice a changed built-in
    // value, so the numbers are pinned here.
    const EditorDefaults d = EditorDefaults::builtIn();
    EXPECT_EQ(d.color, AnnotationColor(0.96, 0.18, 0.2, 1));
    EXPECT_EQ(d.highlightColor, AnnotationColor(1, 0.84, 0.04, 1));
    EXPECT_EQ(d.highlightWidth, LineWidth::medium);
    EXPECT_EQ(d.lineWidth, LineWidth::medium);
    EXPECT_EQ(d.textSize, TextSize::medium);
    EXPECT_EQ(d.textStyle, TextStyle::plain);
    EXPECT_EQ(d.background.fillKind, BackgroundDefaults::FillKind::gradient);
    EXPECT_EQ(d.background.gradient, BackgroundPresets::gradients().first());
    EXPECT_EQ(d.background.solidColor, AnnotationColor(1, 1, 1, 1));
    EXPECT_EQ(d.background.padding, 64);
    EXPECT_EQ(d.background.corners, 12);
    EXPECT_EQ(d.background.shadow, 40);
    EXPECT_FALSE(d.background.aspectRatio);
}

TEST(EditorDefaults, ReadsEachMemberOnItsOwnFallingBackAlone)
{
    // An empty expectation means the input is refused; otherwise a bad member takes its built-in
    // value and its neighbours are still read. So line width 5 falls back while highlight width 8
    // beside it is kept. Wrong types, nulls, unknown names and a colour that lacks a component
    // count as bad, and unknown keys are ignored.
    const struct {
        const char* name;
        QByteArray json;
        std::optional<EditorDefaults> expected;
    } cases[] = {
        { "not JSON", "{\"color\":", std::nullopt },
        { "an array", "[]", std::nullopt },
        { "a number", "2", std::nullopt },
        { "an empty object", "{}", EditorDefaults::builtIn() },
        { "only a blue colour", R"({"color": {"red": 0, "green": 0, "blue": 1, "alpha": 1}})",
            builtInWith([](auto& d) { d.color = blue; }) },
        { "line width 5, the rest as stored", R"({"lineWidth": 5, "highlightWidth": 8, "textStyle": "background"})",
            builtInWith([](auto& d) { d.highlightWidth = LineWidth::thick; d.textStyle = TextStyle::background; }) },
        { "width 8.0 is 8, 8.5 is no width", R"({"lineWidth": 8.0, "highlightWidth": 8.5})",
            builtInWith([](auto& d) { d.lineWidth = LineWidth::thick; }) },
        { "text size as text", R"({"textSize": "large", "color": null})", EditorDefaults::builtIn() },
        { "text style bold", R"({"textStyle": "bold", "textSize": 32})", builtInWith([](auto& d) { d.textSize = TextSize::large; }) },
        { "colour without alpha", R"({"highlightColor": {"red": 0, "green": 0, "blue": 1}})", EditorDefaults::builtIn() },
        { "colours are not range-checked", R"({"color": {"red": 2, "green": -1, "blue": 0, "alpha": 7}})",
            builtInWith([](auto& d) { d.color = { 2, -1, 0, 7 }; }) },
        { "background a string", R"({"background": "sunset", "lineWidth": 2})", builtInWith([](auto& d) { d.lineWidth = LineWidth::thin; }) },
        { "background out of range", R"({"background": {"padding": 500, "corners": -3, "shadow": 101, "fillKind": "solid"}})",
            builtInWith([](auto& d) {
                // Numbers out of range are clamped, not replaced by the built-ins: 500 becomes
                // 200, -3 becomes 0 and 101 becomes 100.
                d.background.padding = 200;
                d.background.corners = 0;
                d.background.shadow = 100;
                d.background.fillKind = BackgroundDefaults::FillKind::solid;
            }) },
        { "ratio 16:0", R"({"background": {"aspectRatio": {"width": 16, "height": 0}}})", EditorDefaults::builtIn() },
        { "ratio 4:5", R"({"background": {"aspectRatio": {"width": 4, "height": 5}}})",
            builtInWith([](auto& d) { d.background.aspectRatio = AspectRatio { 4, 5 }; }) },
        { "one-stop gradient keeps the fill kind", R"({"background": {"fillKind": "solid", "gradient": {"stops": [{"color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}, "location": 0}], "angle": 0}}})",
            builtInWith([](auto& d) { d.background.fillKind = BackgroundDefaults::FillKind::solid; }) },
        { "gradient read whole", R"({"background": {"gradient": {"stops": [{"color": {"red": 0, "green": 0, "blue": 0, "alpha": 1}, "location": 0}, {"color": {"red": 0, "green": 0, "blue": 1, "alpha": 1}, "location": 1}], "angle": 45}}})",
            builtInWith([](auto& d) {
                // Two evenly spaced colours lie at 0 and 1, the same locations as in the JSON.
                d.background.gradient = BackgroundGradient::evenlySpaced({ AnnotationColor(0, 0, 0, 1), blue }, 45);
            }) },
        { "unknown fill kind and keys", R"({"future": 1, "background": {"fillKind": "radial", "solidColor": {"red": 0, "green": 0, "blue": 1, "alpha": 0.5}}})",
            builtInWith([](auto& d) { d.background.solidColor = { 0, 0, 1, 0.5 }; }) },
    };
    for (const auto& c : cases) {
        const auto decoded = EditorDefaults::decoded(c.json);
        EXPECT_EQ(decoded.has_value(), c.expected.has_value()) << c.name;
        // If just one of the two is empty, the check above has already failed, and reading the
        // other would be invalid.
        if (decoded && c.expected) {
            EXPECT_TRUE(*decoded == *c.expected) << c.name;
        }
    }

    const EditorDefaults full = builtInWith([](auto& d) {
        d.color = blue;
        d.textSize = TextSize::small;
        d.background.aspectRatio = AspectRatio { 9, 16 };
        d.background.fillKind = BackgroundDefaults::FillKind::solid;
    });
    // Encoding and decoding again must give an equal value, including the ratio, which the
    // built-ins do not have.
    EXPECT_TRUE(EditorDefaults::decoded(full.encoded()) == full);
    // A missing ratio is left out of the JSON, not written as null.
    EXPECT_FALSE(EditorDefaults::builtIn().encoded().contains("aspectRatio"));
}

TEST(EditorDefaults, BackgroundInPointsBecomesDocumentUnits)
{
    const BackgroundDefaults defaults = BackgroundDefaults::builtIn();
    // Points times scale: 64 × 2 = 128 for the padding and 12 × 2 = 24 for the corners. The shadow
    // level stays 40, and the scale goes into its lengths.
    const Background doubled = defaults.background(2);
    EXPECT_EQ(doubled.padding, 128);
    EXPECT_EQ(doubled.cornerRadius, 24);
    EXPECT_TRUE(doubled.shadow == BackgroundShadow::fromLevel(40, 2));
    EXPECT_EQ(doubled.shadow.blur, 64);
    EXPECT_TRUE(doubled.fill == BackgroundFill::gradient(BackgroundPresets::gradients().first()));
    // A scale below 1 counts as 1, so the padding stays 64 and does not shrink to 32.
    const Background half = defaults.background(0.5);
    EXPECT_EQ(half.padding, 64);
    EXPECT_EQ(half.cornerRadius, 12);
    EXPECT_EQ(half.shadow.offset, QPointF(0, 12));
    EXPECT_DOUBLE_EQ(half.shadow.opacity, 0.24);

    BackgroundDefaults solid = defaults;
    solid.fillKind = BackgroundDefaults::FillKind::solid;
    solid.solidColor = { 0.2, 0.3, 0.4, 0.5 };
    solid.aspectRatio = AspectRatio { 4, 3 };
    const Background made = solid.background(1);
    ASSERT_TRUE(made.fill.solidColor());
    // A solid fill is made opaque: the alpha of 0.5 becomes 1, while red, green and blue are kept.
    EXPECT_EQ(*made.fill.solidColor(), AnnotationColor(0.2, 0.3, 0.4, 1));
    EXPECT_EQ(made.aspectRatio, (AspectRatio { 4, 3 }));
    EXPECT_TRUE(made.isValid());
}

class EditorDefaultsStoreTest : public testing::Test {
protected:
    // Must stay above the settings object, whose initialiser calls open() and needs the path. It
    // is also destroyed after it, so the folder outlives its user.
    QTemporaryDir folder;
    std::unique_ptr<Defaults::UserDefaults> userDefaults = open();

    // Each call gives a separate object on the same folder, so a second one sees what was written
    // there, not what the first holds in memory.
    std::unique_ptr<Defaults::UserDefaults> open()
    {
        return std::make_unique<Defaults::UserDefaults>(folder.path(), QStringLiteral("com.zelvix.vantorelle"));
    }
};

TEST_F(EditorDefaultsStoreTest, AFreshStoreHoldsTheBuiltInsAndWritesNothing)
{
    EditorDefaultsStore store(*userDefaults);
    EXPECT_EQ(store.key(), QStringLiteral("editorDefaults"));
    EXPECT_TRUE(store.defaults() == EditorDefaults::builtIn());
    // Reading the built-ins must not save them: neither the key nor the settings file comes into
    // being.
    EXPECT_FALSE(userDefaults->contains(QStringLiteral("editorDefaults")));
    EXPECT_FALSE(QFile::exists(userDefaults->filePath()));
}

TEST_F(EditorDefaultsStoreTest, WritesOncePerChangeAndNothingForAnEqualValue)
{
    EditorDefaultsStore store(*userDefaults);
    QSignalSpy writes(userDefaults.get(), &Defaults::UserDefaults::changed);
    // Setting an equal value and a change that alters nothing both leave the count at 0.
    store.setDefaults(EditorDefaults::builtIn());
    store.modify([](EditorDefaults&) {});
    EXPECT_EQ(writes.count(), 0);

    store.modify([](EditorDefaults& d) { d.textStyle = TextStyle::background; });
    EXPECT_EQ(writes.count(), 1);
    // The same change a second time gives an equal value, so the count stays at 1.
    store.modify([](EditorDefaults& d) { d.textStyle = TextStyle::background; });
    EXPECT_EQ(writes.count(), 1);
    const auto stored = userDefaults->data(QStringLiteral("editorDefaults"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(EditorDefaults::decoded(*stored) == store.defaults());

    // A NaN colour never equals itself, so it always counts as a change, but it cannot be written.
    store.modify([](EditorDefaults& d) { d.color.red = std::nan(""); });
    // The value is unequal to itself again, yet there is still no write, because JSON has no
    // number for NaN. The store keeps the NaN in memory and the last good bytes stay under the
    // key.
    store.modify([](EditorDefaults&) {});
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(std::isnan(store.defaults().color.red));
    EXPECT_EQ(userDefaults->data(QStringLiteral("editorDefaults")), stored);
    // A colour that can be encoded ends this state, and writing resumes.
    store.modify([](EditorDefaults& d) { d.color = blue; });
    EXPECT_EQ(writes.count(), 2);
}

TEST_F(EditorDefaultsStoreTest, BytesThatAreNotJSONStayUntilAChange)
{
    userDefaults->set(QStringLiteral("editorDefaults"), QByteArray("not json"));
    {
        EditorDefaultsStore store(*userDefaults);
        EXPECT_TRUE(store.defaults() == EditorDefaults::builtIn());
        // Loading falls back to the built-ins but leaves the unreadable bytes in place; the change
        // below is what replaces them.
        EXPECT_EQ(userDefaults->data(QStringLiteral("editorDefaults")), QByteArray("not json"));
        store.modify([](EditorDefaults& d) { d.lineWidth = LineWidth::thin; });
    }
    // The temporary settings object lives until the end of this statement, long enough for the
    // store that uses it.
    EXPECT_EQ(EditorDefaultsStore(*open()).defaults().lineWidth, LineWidth::thin);

    // A value of another type under the key counts as nothing stored.
    userDefaults->set(QStringLiteral("editorDefaults"), QStringLiteral("{}"));
    EXPECT_TRUE(EditorDefaultsStore(*userDefaults).defaults() == EditorDefaults::builtIn());
}

TEST_F(EditorDefaultsStoreTest, TheLastWindowToReportWinsEveryMember)
{
    EditorDefaultsStore store(*userDefaults);
    // Both windows copy the defaults before either reports. Setting replaces the whole value and
    // merges nothing, so B's copy, which still has the built-in colour, undoes A's blue.
    EditorDefaults windowA = store.defaults();
    EditorDefaults windowB = store.defaults();
    windowA.color = blue;
    store.setDefaults(windowA);
    windowB.lineWidth = LineWidth::thick;
    store.setDefaults(windowB);
    EXPECT_EQ(store.defaults().color, EditorDefaults::builtIn().color);
    EXPECT_EQ(store.defaults().lineWidth, LineWidth::thick);
    EXPECT_TRUE(EditorDefaultsStore(*open()).defaults() == windowB);
}

// Run as a second process by the test below: prints what a new store reads from the settings folder.
TEST(EditorDefaultsStoreProcess, PrintsWhatItReads)
{
    // Unset in an ordinary run, where the test skips itself.
    const QString folder = qEnvironmentVariable("VANTORELLE_DEFAULTS_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by SecondProcessReadsTheWrittenValue";
    Defaults::UserDefaults userDefaults(folder, QStringLiteral("com.zelvix.vantorelle"));
    EditorDefaultsStore store(userDefaults);
    // The test below searches for this exact wording, so the two have to change together.
    std::printf("textSize=%d padding=%lld\n", store.defaults().textSize.rawValue(), store.defaults().background.padding);
}

TEST_F(EditorDefaultsStoreTest, SecondProcessReadsTheWrittenValue)
{
    EditorDefaultsStore store(*userDefaults);
    store.modify([](EditorDefaults& d) {
        d.textSize = TextSize::large;
        d.background.padding = 120;
    });
    QProcess reader;
    // Starts from this process's environment, so the child still has whatever else it needs to
    // run, and adds the folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTORELLE_DEFAULTS_FOLDER"), folder.path());
    reader.setProcessEnvironment(environment);
    // The test program starts itself, with a filter that picks just the printing test.
    reader.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=EditorDefaultsStoreProcess.*") });
    // Waits up to 60 seconds; a process that could not be started also ends the test here.
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0);
    // A search rather than a comparison, since GoogleTest prints its own lines around it. 32 is
    // the raw value of the large text size.
    EXPECT_TRUE(reader.readAllStandardOutput().contains("textSize=32 padding=120"));
}

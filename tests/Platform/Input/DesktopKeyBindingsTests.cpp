// The desktop's own screenshot keys, read from GNOME's keybinding settings through GSettings: schemas compiled
// here the way the desktop installs its own, values in GSettings' key-file store, changed while being read.
#include "Platform/Input/DesktopKeyBindings.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace Input;

namespace {

const Shortcut superShift3 { KeyCode::digit3, ModifierMask::command | ModifierMask::shift };
const Shortcut superShift4 { KeyCode::digit4, ModifierMask::command | ModifierMask::shift };
const Shortcut superShift5 { KeyCode::digit5, ModifierMask::command | ModifierMask::shift };

/// GNOME Shell's keys as lists of accelerators; the older settings daemon's as single ones. A key that is no
/// screenshot function (the overview) must never be named.
const char* const kSchemas = R"(<schemalist>
  <schema id="org.gnome.shell.keybindings" path="/org/gnome/shell/keybindings/">
    <key name="screenshot" type="as"><default>['&lt;Shift&gt;Print']</default>
      <summary>Take a screenshot</summary></key>
    <key name="show-screenshot-ui" type="as"><default>['Print']</default>
      <summary>Show the screenshot UI</summary></key>
    <key name="show-screen-recording-ui" type="as"><default>['&lt;Ctrl&gt;&lt;Shift&gt;&lt;Alt&gt;R']</default>
      <summary>Show the screen
        recording UI</summary></key>
    <key name="toggle-overview" type="as"><default>['&lt;Super&gt;&lt;Shift&gt;5']</default>
      <summary>Show the overview</summary></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="area-screenshot-clip" type="s"><default>''</default>
      <summary>Copy a screenshot of an area to clipboard</summary></key>
  </schema>
</schemalist>
)";

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.commit());
}

} // namespace

TEST(DesktopKeyBindings, AcceleratorsReadAsTheShortcutsTheyBind)
{
    const Shortcut superShiftA { 0x00, ModifierMask::command | ModifierMask::shift };
    const struct {
        const char* accelerator;
        std::optional<Shortcut> shortcut;
    } cases[] = {
        { "<Super><Shift>4", superShift4 },
        { "<Shift><Super>4", superShift4 },
        { "<shift><mod4>numbersign", superShift3 }, // the symbol Shift makes on the 3 key
        { "<Primary><Alt>F1", Shortcut(KeyCode::f1, ModifierMask::control | ModifierMask::option) },
        { "<Control><Shft>a", Shortcut(0x00, ModifierMask::control | ModifierMask::shift) },
        { "<Super><Shift>A", superShiftA },
        { " <Super><Shift>5 ", superShift5 },
        { "", std::nullopt },
        { "disabled", std::nullopt },
        { "<Super><Shift>", std::nullopt },
        { "<Hyper><Shift>4", std::nullopt },
        { "<Super><Shift>Print", std::nullopt }, // not a key shortcuts here can hold
        { "<Super><Shift>nosuchkey", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcutFromAccelerator(QString::fromLatin1(c.accelerator)), c.shortcut) << c.accelerator;
}

TEST(DesktopKeyBindings, GnomeSettingsNameTheScreenshotFunctionOnAKeyAndFollowChanges)
{
    // GSettings reads its schemas and its store once per process: both are set up before the first question.
    const QString schemas = TestEnvironment::root() + QStringLiteral("/schemas");
    write(schemas + QStringLiteral("/org.gnome.test.gschema.xml"), kSchemas);
    QProcess compile;
    compile.start(QStringLiteral("glib-compile-schemas"), { schemas });
    ASSERT_TRUE(compile.waitForFinished(60000) && compile.exitCode() == 0) << compile.readAllStandardError().toStdString();
    qputenv("GSETTINGS_SCHEMA_DIR", schemas.toLocal8Bit());
    qputenv("GSETTINGS_BACKEND", "keyfile");
    const QString store = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/glib-2.0/settings/keyfile");
    write(store,
        "[org/gnome/shell/keybindings]\n"
        "screenshot=['<Alt>Print', '<Shift><Super>numbersign']\n"
        "show-screen-recording-ui=@as []\n"
        "[org/gnome/settings-daemon/plugins/media-keys]\n"
        "area-screenshot-clip='<Super><Shift>4'\n");

    GSettingsKeyBindings bindings;
    EXPECT_EQ(bindings.screenshotTitle(superShift3), QStringLiteral("Take a screenshot"))
        << "any accelerator of a key's list counts";
    EXPECT_EQ(bindings.screenshotTitle(superShift4), QStringLiteral("Copy a screenshot of an area to clipboard"));
    EXPECT_EQ(bindings.screenshotTitle(superShift5), std::nullopt) << "the overview is no screenshot function";
    EXPECT_EQ(bindings.screenshotTitle(Shortcut(KeyCode::digit4, ModifierMask::command)), std::nullopt);

    // The user moves the recording function to Super+Shift+5 and clears the others, while the settings are open.
    write(store,
        "[org/gnome/shell/keybindings]\n"
        "screenshot=@as []\n"
        "show-screen-recording-ui=['<Super><Shift>5']\n");
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return bindings.screenshotTitle(superShift5).has_value(); }));
    EXPECT_EQ(bindings.screenshotTitle(superShift5), QStringLiteral("Show the screen recording UI"))
        << "a summary over several lines reads as one";
    EXPECT_EQ(bindings.screenshotTitle(superShift3), std::nullopt);
    EXPECT_EQ(bindings.screenshotTitle(superShift4), std::nullopt) << "the daemon's key is back at its default";
}

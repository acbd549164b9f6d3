// The settings file users already have on disk: every record in it, each field away from its default, must read
// back as written and be written back byte for byte, or an update would silently reset or rewrite their choices.
#include "CaptureKit/CapturePreferencesStore.h"
#include "ClipboardKit/ClipboardSettingsStore.h"
#include "Platform/Defaults/UserDefaults.h"
#include "RecordingKit/RecordingPreferencesStore.h"
#include "ZevizuZur/EditorDefaultsStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The name serves twice, for the fixture in the source tree and for the copy in the temporary
// folder. UserDefaults below is given the same name, which leads it to that copy.
const QString domain = QStringLiteral("com.zelvix.vantorelle");

// A file that can't be opened gives an empty array, just as an empty file does, so callers must
// rule out an empty result before comparing two of them.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// These values mirror the fixture by hand: a field added to the record needs a value here and in
// the fixture, and one that differs from its default.
CapturePreferences storedCapture()
{
    CapturePreferences p;
    // The escaped space and é must keep their percent-encoding, since the file is compared byte
    // for byte.
    p.saveFolder = QUrl(QStringLiteral("file:///home/u/My%20Shots/Caf%C3%A9"));
    p.format = ImageFormat::heic;
    p.copyToClipboard = p.saveAutomatically = p.includeWindowShadow = p.showPreview = false;
    p.saveEditableDocument = p.restoresPins = false;
    p.hideDesktopIcons = p.hideDesktopWidgets = p.openEditorAfterCapture = p.joinsRecognizedLines = true;
    p.previewCloseDelay = PreviewCloseDelay::oneMinute;
    return p;
}

RecordingPreferences storedRecording()
{
    RecordingPreferences p;
    p.countdown = RecordingCountdown::tenSeconds;
    p.frameRate = RecordingFrameRate::thirty;
    p.resolution = RecordingResolution::sharp;
    p.showsPointer = p.showsClicks = false;
    p.recordsSystemAudio = true;
    p.microphone = MicrophoneChoice { QStringLiteral("alsa_input.usb-Mic"), QStringLiteral("USB “Pro” Mic é") };
    return p;
}

ClipboardSettings storedClipboard()
{
    ClipboardSettings s;
    s.isEnabled = true;
    s.maximumEntries = 2500;
    s.retention = ClipboardRetention::sevenDays;
    s.limitsSpace = true;
    s.quota = ClipboardQuota::gigabytes2;
    s.excludedApps = { QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("café.app") };
    // A quarter has an exact binary form, so the date can be compared for equality without a
    // tolerance.
    s.pausedUntil = ClipboardDate { 787654321.25 };
    s.menuEntryCount = 15;
    return s;
}

EditorDefaults storedEditor()
{
    EditorDefaults d;
    d.color = AnnotationColor(0.1, 0.25, 0.3, 0.9);
    d.highlightColor = AnnotationColor(0.5, 1, 0, 0.5);
    d.highlightWidth = LineWidth::thick;
    d.lineWidth = LineWidth::thin;
    d.textSize = TextSize::large;
    d.textStyle = TextStyle::background;
    // The solid fill is chosen, yet a gradient is expected as well: the fill not in use must
    // survive in the file too.
    d.background.fillKind = BackgroundDefaults::FillKind::solid;
    d.background.gradient
        = BackgroundGradient::evenlySpaced({ AnnotationColor(1, 0, 0, 1), AnnotationColor(0, 0, 1, 0.75) }, 45);
    d.background.solidColor = AnnotationColor(0.2, 0.4, 0.6, 1);
    d.background.padding = 120;
    d.background.corners = 20;
    d.background.shadow = 75;
    d.background.aspectRatio = AspectRatio { 16, 9 };
    return d;
}

} // namespace

TEST(StoredSettings, TodaysFileReadsBackAsWrittenAndIsWrittenBackUnchanged)
{
    const QByteArray original = fileBytes(
        QStringLiteral(VANTORELLE_SOURCE_DIR "/tests/fixtures/settings/") + domain + QStringLiteral(".json"));
    // Without this stop, a missing fixture would end in comparing nothing with nothing.
    ASSERT_FALSE(original.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/') + domain + QStringLiteral(".json");
    {
        // The inner scope closes the file, so its bytes are on disk before the settings are
        // opened.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }

    // The four stores share one UserDefaults, so a write by one must leave the other three records
    // as they were.
    Defaults::UserDefaults defaults(dir.path(), domain);
    CapturePreferencesStore capture(defaults);
    RecordingPreferencesStore recording(defaults);
    ClipboardSettingsStore clipboard(defaults);
    EditorDefaultsStore editor(defaults);
    EXPECT_EQ(capture.preferences(), storedCapture());
    EXPECT_EQ(recording.preferences(), storedRecording());
    EXPECT_EQ(clipboard.settings(), storedClipboard());
    EXPECT_EQ(editor.defaults(), storedEditor());

    // Each store writes only on a change, so each is changed and changed back: the file is then rewritten from
    // what the stores hold.
    capture.modify([](CapturePreferences& p) { p.showPreview = !p.showPreview; });
    capture.modify([](CapturePreferences& p) { p.showPreview = !p.showPreview; });
    recording.modify([](RecordingPreferences& p) { p.showsClicks = !p.showsClicks; });
    recording.modify([](RecordingPreferences& p) { p.showsClicks = !p.showsClicks; });
    clipboard.modify([](ClipboardSettings& s) { s.isEnabled = !s.isEnabled; });
    clipboard.modify([](ClipboardSettings& s) { s.isEnabled = !s.isEnabled; });
    // The text size is no flag to flip, so it goes from large to small and back to the large that
    // storedEditor() expects.
    editor.modify([](EditorDefaults& d) { d.textSize = TextSize::small; });
    editor.modify([](EditorDefaults& d) { d.textSize = TextSize::large; });
    // The event loop isn't turned before this read, so a change must be on disk by the time
    // modify() returns.
    EXPECT_EQ(fileBytes(path), original);
}

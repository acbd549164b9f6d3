/*
 * Checks the capture settings page against the preferences store in both directions: some tests
 * change the store and read the page's footers, labels and enabled states, others work the page's
 * controls and read the store. The fixture builds the page on first use, so a test can fill the
 * store before the page exists. Nothing waits for a user: a callback answers the folder chooser,
 * and the delete confirmation is answered by clicking its buttons.
 */
#include "App/Settings/CaptureSettingsView.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

class CapturePageTest : public SettingsTest {
protected:
    CaptureSettingsView& page()
    {
        // Later calls return the same widget, so a store change made after the first call has to
        // reach a page that is already built.
        if (!m_page)
            m_page = std::make_unique<CaptureSettingsView>(environment().capturePreferences(), environment().editors(),
                *environment().platform().fileManager);
        return *m_page;
    }
    void TearDown() override
    {
        // As a fixture member the page would otherwise be destroyed only after the base teardown
        // had run, and it was built from the environment's objects.
        m_page.reset();
        SettingsTest::TearDown();
    }
    CapturePreferencesStore& store() { return environment().capturePreferences(); }

private:
    std::unique_ptr<CaptureSettingsView> m_page;
};

TEST_F(CapturePageTest, FootersAndEnabledStatesFollowCopySaveEditorAndPreview)
{
    const QString editorNote = "The editor opens in place of the preview.";
    // Each value is one combination of the four switches: 5 (binary 0101) turns copy and editor
    // on, save and preview off, which leaves the editor note as the only footer.
    for (int bits = 0; bits < 16; ++bits) {
        const bool copy = bits & 1, save = bits & 2, editor = bits & 4, preview = bits & 8;
        store().modify([&](CapturePreferences& p) {
            p.copyToClipboard = copy;
            p.saveAutomatically = save;
            p.openEditorAfterCapture = editor;
            p.showPreview = preview;
        });
        QStringList expected;
        if (editor)
            expected.append(editorNote);
        // The warning appears only when neither copy nor save is on, and the editor wins over the
        // preview: 12 expects the editor note followed by the editor's warning, 8 the preview's
        // warning alone, 0 the last text.
        if (!copy && !save) {
            expected.append(editor ? "Captures stay only in the editor: save or copy them from there before closing it."
                    : preview      ? "Captures stay only in the preview: save or copy them from there before it closes."
                                   : "With all three turned off, captures aren't kept anywhere.");
        }
        const std::string what = QStringLiteral("copy %1 save %2 editor %3 preview %4")
                                     .arg(copy).arg(save).arg(editor).arg(preview).toStdString();
        EXPECT_EQ(page().afterCaptureFooter(), expected) << what;
        EXPECT_EQ(page().toggle("showPreview")->isEnabled(), !editor) << what;
        EXPECT_EQ(page().toggle("showPreview")->isChecked(), preview) << what << ": disabled keeps its value";
        // The delay needs a preview that will really appear: 8 enables the picker, 12 disables it
        // although the preview is still checked.
        EXPECT_EQ(page().closeDelayPicker()->isEnabled(), preview && !editor) << what;
    }
}

TEST_F(CapturePageTest, ControlsWriteTheirMemberAndNothingElse)
{
    // A click flips the box, so expecting false here relies on the preference starting as true.
    page().toggle("restoresPins")->click();
    EXPECT_FALSE(store().preferences().restoresPins);
    EXPECT_EQ(page().pinsFooter()->text(), QStringLiteral("Pins close when you quit Vantorelle, and nothing is kept."));
    page().toggle("saveEditableDocument")->click();
    EXPECT_FALSE(store().preferences().saveEditableDocument);
    EXPECT_TRUE(page().editableFooter()->text().startsWith("Documents already kept stay"));
    // Emitting the signal runs the connected handlers but does not move the box's current index,
    // so the later check for "Never" reads what the page itself displays.
    page().formatPicker()->activated(2);
    EXPECT_EQ(store().preferences().format, ImageFormat::heic);
    page().closeDelayPicker()->activated(0);
    EXPECT_EQ(store().preferences().previewCloseDelay, PreviewCloseDelay::never);
    EXPECT_EQ(page().closeDelayPicker()->currentText(), QStringLiteral("Never"));
    QStringList formats;
    for (int i = 0; i < page().formatPicker()->count(); ++i)
        formats.append(page().formatPicker()->itemText(i));
    EXPECT_EQ(formats, QStringList({ "PNG", "JPEG", "HEIC" }));
    // Comparing the whole value, defaults plus the four edits, also catches a control that writes
    // a member belonging to another.
    CapturePreferences expected;
    expected.restoresPins = false;
    expected.saveEditableDocument = false;
    expected.format = ImageFormat::heic;
    expected.previewCloseDelay = PreviewCloseDelay::never;
    EXPECT_EQ(store().preferences(), expected);
}

TEST_F(CapturePageTest, ChoosingTheDefaultFolderHoweverWrittenStoresNone)
{
    const QString defaultPath = CapturePreferences::defaultSaveFolder().toLocalFile();
    std::optional<QUrl> answer;
    // The answer is captured by reference, so each assignment below decides what the next
    // chooseFolder() receives.
    page().folderChooser = [&](QWidget*, const QUrl&) { return answer; };

    answer = QUrl::fromLocalFile(TestEnvironment::root() + "/shots");
    page().chooseFolder();
    EXPECT_EQ(store().preferences().saveFolder, answer);
    EXPECT_FALSE(page().useDefaultButton()->isHidden());

    answer.reset(); // cancelled: nothing changes
    page().chooseFolder();
    EXPECT_EQ(store().preferences().saveFolder, QUrl::fromLocalFile(TestEnvironment::root() + "/shots"));

    // For a default of /a/b this spells /a/b/../b/./, the same folder in different text, so
    // comparing raw strings would store it as a custom one.
    answer = QUrl::fromLocalFile(defaultPath + "/../" + QFileInfo(defaultPath).fileName() + "/./");
    page().chooseFolder();
    EXPECT_FALSE(store().preferences().saveFolder);
    EXPECT_TRUE(page().useDefaultButton()->isHidden());

    // The previous step left no folder stored, so a custom one is set again to give the button
    // something to clear.
    answer = QUrl::fromLocalFile(TestEnvironment::root() + "/shots");
    page().chooseFolder();
    page().useDefaultButton()->click();
    EXPECT_FALSE(store().preferences().saveFolder);
}

TEST_F(CapturePageTest, ShowInFilesCreatesTheFolderAndOpensIt)
{
    const QString folder = TestEnvironment::root() + "/deep/er/shots";
    // The folder is nested, so creating it must also create any parents that do not exist yet.
    store().modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile(folder); });
    page().showFolderInFinder();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The cast is unchecked and holds only while the test environment supplies the fake file
    // manager, which records the opened URLs.
    auto* files = static_cast<FileManager::FakeFileManager*>(environment().platform().fileManager.get());
    EXPECT_EQ(files->opened, QList<QUrl>({ QUrl::fromLocalFile(folder) }));
}

TEST_F(CapturePageTest, FolderNamesStayPlainOneLineText)
{
    const QString home = QDir::homePath();
    struct Case {
        QString path;
        QString shown;
    };
    // Home is shortened only as a whole path component: "ish/x" glued to it stays written out. A
    // newline becomes one replacement character, which keeps the label on a single line.
    const QList<Case> cases {
        { home + "/Pictures/Vantorelle", "~/Pictures/Vantorelle" },
        { home, "~" },
        { home + "ish/x", home + "ish/x" },
        { "/tmp/<b>bold</b>", "/tmp/<b>bold</b>" },
        { "/tmp/two\nlines", QStringLiteral("/tmp/two\uFFFDlines") },
        { QString::fromUtf8("/tmp/bad\xff" "name"), QString::fromUtf8("/tmp/bad\xff" "name") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureSettingsView::displayPath(c.path), c.shown) << c.path.toStdString();

    store().modify([&](CapturePreferences& p) { p.saveFolder = QUrl::fromLocalFile("/tmp/<b>bold</b>"); });
    // The label shows markup literally, while Qt tooltips detect rich text by themselves, so there
    // the path has to be escaped.
    EXPECT_EQ(page().folderLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page().folderLabel()->toolTip().contains("/tmp/&lt;b&gt;bold&lt;/b&gt;"));
}

TEST_F(CapturePageTest, DeleteAsksFirstAndLogsTheCount)
{
    page().show();
    // The click returns with the confirmation still open, which lets the test inspect and answer
    // it afterwards.
    page().deleteButton()->click();
    ASSERT_TRUE(page().isConfirmingDelete());
    QMessageBox* confirm = page().deleteConfirmation();
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete all stored documents?"));
    EXPECT_EQ(confirm->informativeText(), QStringLiteral("The captures stay, but their annotations can no longer be edited."));
    confirm->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(page().isConfirmingDelete());

    page().deleteButton()->click();
    ASSERT_TRUE(page().isConfirmingDelete());
    // The button is found by its label; if none matches, the confirmation stays open and the check
    // after the loop fails.
    for (QAbstractButton* button : page().deleteConfirmation()->buttons()) {
        if (button->text() == QStringLiteral("Delete"))
            button->click();
    }
    EXPECT_FALSE(page().isConfirmingDelete());
    QFile log(qEnvironmentVariable("XDG_DATA_HOME") + "/com.zelvix.vantorelle/Diagnostics/diagnostics.log");
    // Each attempt opens the log afresh and closes it again, because opening a QFile that is
    // already open fails; a log that cannot be opened yet just means another try.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        if (!log.open(QIODevice::ReadOnly))
            return false;
        const bool found = log.readAll().contains("Documents: all 0 removed from Settings");
        log.close();
        return found;
    }));
}

} // namespace

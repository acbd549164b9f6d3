/*
 * Builds the settings page for captures and keeps it a mirror of the preferences store. The
 * constructor lays out the sections and ties the controls to the store; a user's change goes
 * through m_store.modify(), and the store's changed signal leads back to refresh(), which writes
 * the stored values into the controls. The handlers listen to clicked and activated, which Qt
 * sends for user actions and not for setChecked() or setCurrentIndex(), so the way back cannot
 * loop. Deleting the stored documents bypasses the preferences: a question comes first, then a
 * coroutine of the editor coordinator.
 */
#include "App/Settings/CaptureSettingsView.h"

#include "App/Common/AppStyle.h"
#include "App/Editor/EditorCoordinator.h"
#include "App/Settings/FolderPathLabel.h"
#include "App/Settings/SettingsTexts.h"
#include "CaptureKit/CapturePreferencesStore.h"
#include "Platform/FileManager/FileManager.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace {

// One spelling for a folder, so that two URLs can be compared as text: "/Users/me/Pictures/" and
// "/Users/me/./Pictures" both give "/Users/me/Pictures". The cleaning works on the text alone and
// does not follow symbolic links.
QString standardized(const QUrl& url)
{
    return QDir::cleanPath(Files::localPath(url));
}

} // namespace

QString CaptureSettingsView::displayPath(const QString& path)
{
    return FolderPathLabel::displayPath(path);
}

// The store, the coordinator and the file manager are held by reference and must outlive the page.
CaptureSettingsView::CaptureSettingsView(
    CapturePreferencesStore& store, EditorCoordinator& editors, FileManager::FileManager& files, QWidget* parent)
    : ZelvixSettingsForm(parent)
    , m_store(store)
    , m_editors(editors)
    , m_files(files)
{
    setObjectName(QStringLiteral("capturePage"));
    // A member rather than a direct call, so chooseFolder() can be given an answer without a
    // dialog. It has to be set before chooseFolder() runs: calling an empty std::function throws.
    folderChooser = [](QWidget* parent, const QUrl& start) -> std::optional<QUrl> {
        QFileDialog dialog(parent, tr("Choose where Vantorelle saves your captures."), Files::localPath(start));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, tr("Choose"));
        // An accepted dialog with nothing selected counts as cancelled; without this check
        // constFirst() would read from an empty list.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().constFirst();
    };

    Section& after = addSection(tr("After capture"));
    // The last argument becomes the box's object name, by which toggle() finds it. refresh()
    // depends on "showPreview" being among them.
    addToggle(after, tr("Copy to clipboard"), &CapturePreferences::copyToClipboard, "copyToClipboard");
    addToggle(after, tr("Save automatically"), &CapturePreferences::saveAutomatically, "saveAutomatically");
    addToggle(after, tr("Open the editor after capture"), &CapturePreferences::openEditorAfterCapture,
        "openEditorAfterCapture");
    addToggle(after, tr("Show preview"), &CapturePreferences::showPreview, "showPreview");
    // The rows are added in the order of allCases(), so a row's index is also the position of its
    // value there. The handler below and refresh() both count on that.
    m_closeDelay = new QComboBox;
    for (PreviewCloseDelay delay : PreviewCloseDelay::allCases())
        m_closeDelay->addItem(SettingsTexts::title(delay));
    after.addRow(tr("Close preview"), m_closeDelay);
    connect(m_closeDelay, &QComboBox::activated, this, [this](int index) {
        m_store.modify([&](CapturePreferences& p) { p.previewCloseDelay = PreviewCloseDelay::allCases().at(index); });
    });
    m_editorNote = after.setFooter(tr("The editor opens in place of the preview."));
    // Starts empty: refresh() picks the text and decides whether the note shows.
    m_warning = makeNote(QString());
    AppStyle::setTextTone(m_warning, QColor(0xd9, 0x82, 0x2b));
    after.frame()->layout()->addWidget(m_warning);

    Section& saving = addSection(tr("Saving"));
    auto* folderRow = new QWidget;
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    m_folder = new FolderPathLabel;
    folderLayout->addWidget(m_folder, 1);
    auto* choose = new QPushButton(tr("Choose…"));
    folderLayout->addWidget(choose);
    saving.addRow(tr("Folder"), folderRow);
    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->addStretch(1);
    m_useDefault = new QPushButton(tr("Use Default"));
    buttonsLayout->addWidget(m_useDefault);
    auto* show = new QPushButton(tr("Show in Finder"));
    buttonsLayout->addWidget(show);
    saving.addWidget(buttons);
    m_format = new QComboBox;
    for (ImageFormat format : ImageFormat::allCases())
        m_format->addItem(format.rawValue().toUpper());
    saving.addRow(tr("Format"), m_format);
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        m_store.modify([&](CapturePreferences& p) { p.format = ImageFormat::allCases().at(index); });
    });
    saving.setFooter(tr("macOS asks for permission the first time Vantorelle saves to Desktop, Documents or Downloads."));
    connect(choose, &QPushButton::clicked, this, &CaptureSettingsView::chooseFolder);
    connect(m_useDefault, &QPushButton::clicked, this, &CaptureSettingsView::useDefaultFolder);
    connect(show, &QPushButton::clicked, this, &CaptureSettingsView::showFolderInFinder);

    Section& documents = addSection(tr("Editable documents"));
    addToggle(documents, tr("Keep an editable document"), &CapturePreferences::saveEditableDocument,
        "saveEditableDocument");
    auto* deleteRow = new QWidget;
    auto* deleteLayout = new QHBoxLayout(deleteRow);
    deleteLayout->setContentsMargins(0, 0, 0, 0);
    deleteLayout->addStretch(1);
    m_delete = new QPushButton(tr("Delete Stored Documents…"));
    deleteLayout->addWidget(m_delete);
    documents.addWidget(deleteRow);
    m_editableFooter = documents.setFooter(QString());
    connect(m_delete, &QPushButton::clicked, this, [this]() {
        // One question at a time: a second click while the box is open does nothing.
        if (m_confirm)
            return;
        auto* confirm = new QMessageBox(
            QMessageBox::Warning, tr("Delete all stored documents?"), QString(), QMessageBox::NoButton, this);
        confirm->setText(tr("Delete all stored documents?"));
        confirm->setInformativeText(tr("The captures stay, but their annotations can no longer be edited."));
        QPushButton* remove = confirm->addButton(tr("Delete"), QMessageBox::DestructiveRole);
        QPushButton* cancel = confirm->addButton(QMessageBox::Cancel);
        // Return answers with Cancel, so the documents are deleted only by choosing the other
        // button.
        confirm->setDefaultButton(cancel);
        confirm->setWindowModality(Qt::WindowModal);
        // The answer arrives here, after open() has long returned. m_confirm is cleared first, so
        // the page no longer reports a pending question while the deletion starts. The box is
        // still sending its own signal at this point, hence deleteLater() and not delete.
        connect(confirm, &QMessageBox::finished, this, [this, confirm, remove]() {
            m_confirm.clear();
            if (confirm->clickedButton() == remove)
                deleteAllDocuments();
            confirm->deleteLater();
        });
        m_confirm = confirm;
        confirm->open();
    });

    Section& hide = addSection(tr("Hide during capture"));
    addToggle(hide, tr("Desktop icons"), &CapturePreferences::hideDesktopIcons, "hideDesktopIcons");
    addToggle(hide, tr("Desktop widgets"), &CapturePreferences::hideDesktopWidgets, "hideDesktopWidgets");

    Section& text = addSection(tr("Capture Text"));
    addToggle(text, tr("Join lines"), &CapturePreferences::joinsRecognizedLines, "joinsRecognizedLines");
    text.setFooter(tr("Capture Text copies the text in an area or a window, or what a QR code or barcode holds. With "
                      "lines joined, the lines of a paragraph become one; otherwise each line of the image stays a "
                      "line."));

    Section& pins = addSection(tr("Pins"));
    addToggle(pins, tr("Reopen pins at launch"), &CapturePreferences::restoresPins, "restoresPins");
    pins.setFooter(tr("Pin a capture from its preview, from the editor's Window menu, or with Capture and Pin: it "
                      "floats above other windows, on every desktop. Right-click a pin for its options."));
    m_pinsFooter = pins.setFooter(QString());

    Section& windows = addSection(tr("Windows"));
    addToggle(windows, tr("Include the window's shadow"), &CapturePreferences::includeWindowShadow,
        "includeWindowShadow");
    windows.setFooter(tr("To capture a window, click it while selecting an area, or use Capture Window. The shadow is "
                         "kept on a transparent background in PNG; JPEG and HEIC put it on white."));

    // Connected and called last, since refresh() writes to widgets of nearly every section and
    // needs them all to exist.
    connect(&m_store, &CapturePreferencesStore::changed, this, &CaptureSettingsView::refresh);
    refresh();
}

// Ties a check box to one bool of the preferences through a pointer to member. The pair kept in
// m_toggles lets refresh() set all the boxes in one loop, so a new plain toggle needs no line
// there.
QCheckBox* CaptureSettingsView::addToggle(
    Section& section, const QString& title, bool CapturePreferences::*member, const char* name)
{
    auto* box = new QCheckBox(title);
    box->setObjectName(QString::fromLatin1(name));
    section.addWidget(box);
    m_toggles.append({ member, box });
    // clicked and not toggled: toggled would also fire when refresh() calls setChecked(), and
    // write the value just read back to the store.
    connect(box, &QCheckBox::clicked, this, [this, member](bool on) {
        m_store.modify([&](CapturePreferences& p) { p.*member = on; });
    });
    return box;
}

// Looks a box up by its object name, the preference's name as given to addToggle(). An unknown
// name gives null.
QCheckBox* CaptureSettingsView::toggle(const QString& member) const
{
    for (const auto& entry : m_toggles) {
        if (entry.second->objectName() == member)
            return entry.second;
    }
    return nullptr;
}

// Asks isHidden(), not isVisible(): the first tells what refresh() decided, while the second is
// false for every widget as long as the page itself is not on screen.
QStringList CaptureSettingsView::afterCaptureFooter() const
{
    QStringList texts;
    if (!m_editorNote->isHidden())
        texts.append(m_editorNote->text());
    if (!m_warning->isHidden())
        texts.append(m_warning->text());
    return texts;
}

// Writes one snapshot of the preferences into all the controls. It also runs for changes made
// elsewhere, so it must not assume that the user has just touched this page.
void CaptureSettingsView::refresh()
{
    const CapturePreferences p = m_store.preferences();
    for (const auto& [member, box] : m_toggles)
        box->setChecked(p.*member);
    // The editor takes the preview's place, so the preview's box is greyed out while keeping its
    // stored value. The result is used without a null check: renaming the box in the constructor
    // means renaming it here.
    toggle(QStringLiteral("showPreview"))->setEnabled(!p.openEditorAfterCapture);
    // A value that is not in allCases() would give -1, which leaves the box with no row selected.
    m_closeDelay->setCurrentIndex(int(PreviewCloseDelay::allCases().indexOf(p.previewCloseDelay)));
    m_closeDelay->setEnabled(p.showPreview && !p.openEditorAfterCapture);
    m_editorNote->setHidden(!p.openEditorAfterCapture);
    // Neither the clipboard nor a file receives the capture, so it lives only as long as the
    // window that shows it. With copying off, saving off, the editor off and the preview on, the
    // preview warning shows; turning copying on hides it, whatever the other two say.
    const bool keptNowhere = !p.copyToClipboard && !p.saveAutomatically;
    // The editor is tested before the preview because it wins when both are on. The text is set
    // even when the note ends up hidden.
    if (p.openEditorAfterCapture)
        m_warning->setText(tr("Captures stay only in the editor: save or copy them from there before closing it."));
    else if (p.showPreview)
        m_warning->setText(tr("Captures stay only in the preview: save or copy them from there before it closes."));
    else
        m_warning->setText(tr("With all three turned off, captures aren't kept anywhere."));
    m_warning->setHidden(!keptNowhere);

    // captureFolder() and not saveFolder, which is empty while the default folder is in use.
    const QString folder = Files::localPath(p.captureFolder());
    // The header declares m_folder as a QLabel; the cast holds because the constructor creates a
    // FolderPathLabel for it.
    static_cast<FolderPathLabel*>(m_folder)->setPath(folder);
    // With no folder of the user's own there is nothing to reset.
    m_useDefault->setHidden(!p.saveFolder);
    m_format->setCurrentIndex(int(ImageFormat::allCases().indexOf(p.format)));

    m_editableFooter->setText(p.saveEditableDocument
            ? tr("Vantorelle keeps the original and the annotations of each saved capture in a folder of its own: to "
                 "edit them again, open the image with Vantorelle (Open With in Finder). A document goes when its "
                 "image is deleted.")
            : tr("Documents already kept stay until their image is deleted, or until you delete them."));
    m_pinsFooter->setText(p.restoresPins
            ? tr("Open pins are kept in Vantorelle's own folder, so they come back after a restart or an update. "
                 "Closing a pin deletes its image.")
            : tr("Pins close when you quit Vantorelle, and nothing is kept."));
}

void CaptureSettingsView::chooseFolder()
{
    const std::optional<QUrl> chosen = folderChooser(this, m_store.preferences().captureFolder());
    if (!chosen || chosen->isEmpty())
        return;
    // Picking the default folder by hand stores none, just as "Use Default" does, so the button
    // hides and the preference goes on following the default instead of pinning its present path.
    const bool isDefault = standardized(*chosen) == standardized(CapturePreferences::defaultSaveFolder());
    m_store.modify([&](CapturePreferences& p) {
        p.saveFolder = isDefault ? std::nullopt : std::optional<QUrl>(*chosen);
    });
}

void CaptureSettingsView::useDefaultFolder()
{
    m_store.modify([](CapturePreferences& p) { p.saveFolder.reset(); });
}

// Creates the folder first, since a capture folder that has never been used may not exist yet.
void CaptureSettingsView::showFolderInFinder()
{
    const QUrl folder = m_store.preferences().captureFolder();
    // A failure still hands the folder over; the file manager says why.
    try {
        Files::makeDirectories(Files::localPath(folder));
    } catch (const Files::FileError&) {
    }
    m_files.openURL(folder);
}

// Asks nothing itself: the question belongs to the button's handler, and a direct call starts the
// removal at once.
void CaptureSettingsView::deleteAllDocuments()
{
    // Runs to its end even when the page goes away.
    QCoro::Task<> removal = m_editors.removeAllDocuments();
    // Dropping the handle does not cancel the work: a QCoro task starts when it is called and runs
    // on without its handle.
    Q_UNUSED(removal);
}

#pragma once

#include "App/Settings/ZelvixSettingsForm.h"
#include "CaptureKit/CapturePreferences.h"

#include <QPointer>

#include <functional>
#include <optional>

class CapturePreferencesStore;
class EditorCoordinator;
class QCheckBox;
class QComboBox;
class QMessageBox;
class QPushButton;
namespace FileManager {
class FileManager;
}

/// The Capture page: every capture preference, bound straight to the store, and the removal of all stored
/// editable documents.
class CaptureSettingsView : public ZelvixSettingsForm {
    Q_OBJECT
public:
    /// Asks for a folder, starting in `start`; none when cancelled.
    using FolderChooser = std::function<std::optional<QUrl>(QWidget* parent, const QUrl& start)>;

    CaptureSettingsView(CapturePreferencesStore& store, EditorCoordinator& editors, FileManager::FileManager& files,
        QWidget* parent = nullptr);

    /// Asks for the capture folder; the default folder, however written, is stored as none.
    void chooseFolder();
    void useDefaultFolder();
    /// Creates the capture folder if needed and opens it in the file manager.
    void showFolderInFinder();
    void deleteAllDocuments();

    /// The folder question; tests answer it.
    FolderChooser folderChooser;

    QCheckBox* toggle(const QString& member) const;
    QComboBox* closeDelayPicker() const { return m_closeDelay; }
    QComboBox* formatPicker() const { return m_format; }
    QLabel* folderLabel() const { return m_folder; }
    QPushButton* useDefaultButton() const { return m_useDefault; }
    QPushButton* deleteButton() const { return m_delete; }
    /// The texts of the After capture footer, top to bottom, while shown.
    QStringList afterCaptureFooter() const;
    QLabel* editableFooter() const { return m_editableFooter; }
    QLabel* pinsFooter() const { return m_pinsFooter; }
    bool isConfirmingDelete() const { return m_confirm != nullptr; }
    QMessageBox* deleteConfirmation() const { return m_confirm; }

    /// The path as shown: the home folder as "~", on one line.
    static QString displayPath(const QString& path);

private:
    QCheckBox* addToggle(Section& section, const QString& title, bool CapturePreferences::*member, const char* name);
    void refresh();

    CapturePreferencesStore& m_store;
    EditorCoordinator& m_editors;
    FileManager::FileManager& m_files;
    QList<QPair<bool CapturePreferences::*, QCheckBox*>> m_toggles;
    QComboBox* m_closeDelay = nullptr;
    QComboBox* m_format = nullptr;
    QLabel* m_folder = nullptr;
    QPushButton* m_useDefault = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_editorNote = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_editableFooter = nullptr;
    QLabel* m_pinsFooter = nullptr;
    QPointer<QMessageBox> m_confirm;
};

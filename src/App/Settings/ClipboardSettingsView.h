#pragma once

#include "App/Settings/ZelvixSettingsForm.h"
#include "ClipboardKit/ClipboardSettings.h"
#include "Platform/Session/Permission.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

class ClipboardHistory;
class ClipboardSettingsStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

/// The Clipboard page: the history on or off, why it keeps nothing, its limits, the menu's count, pasting on its
/// own, the apps whose copies are never kept, and clearing it. Every control writes straight into the history's
/// settings store, which the history follows; the page keeps only its two questions and whether it may paste.
class ClipboardSettingsView : public ZelvixSettingsForm {
    Q_OBJECT
public:
    struct Services {
        /// Whether the app may type the paste keystroke into other windows.
        std::function<bool()> canPaste;
        /// Opens the desktop's settings page for a permission.
        std::function<void(Permission)> openSettingsPane;
        /// Asks for desktop entries, starting in `folder`; the chosen files, none when cancelled.
        std::function<QStringList(QWidget* parent, const QString& folder)> chooseApps;
    };

    ClipboardSettingsView(ClipboardHistory& history, Services services, QWidget* parent = nullptr);

    // The bindings the controls write through.
    /// Off with entries asks first (the toggle stays on); otherwise stores the value.
    void setHistoryEnabled(bool on);
    /// Clamped to 1…10,000.
    void setMaximumEntries(qint64 count);
    /// Clamped to 0…20.
    void setMenuEntryCount(qint64 count);
    /// Replaces the whole record (the retention, space limit and quota controls).
    void setSettings(const ClipboardSettings& settings);

    /// "Paused", or "Paused until " and the end time in the locale's short form.
    QString pausedTitle() const;

    /// Asks for apps and adds each one not yet listed, in the order chosen.
    void chooseExcludedApps();
    /// Adds the ids of the desktop entries at `paths`; a file that is not an application entry is skipped.
    void addExcludedApps(const QStringList& paths);
    /// Removes every entry equal to `bundleID`, keeping the order of the rest.
    void removeExcludedApp(const QString& bundleID);
    void openSettingsPane(Permission permission);

    /// The name of the installed application with this desktop-entry id; none when it is not installed.
    static std::optional<QString> appName(const QString& bundleID);

    bool isConfirmingTurnOff() const { return m_turnOffQuestion != nullptr; }
    bool isConfirmingClear() const { return m_clearQuestion != nullptr; }
    QMessageBox* turnOffQuestion() const { return m_turnOffQuestion; }
    QMessageBox* clearQuestion() const { return m_clearQuestion; }
    bool canPaste() const { return m_canPaste; }

    QCheckBox* enabledToggle() const { return m_enabled; }
    QLabel* errorText() const { return m_error; }
    QWidget* blockedRow() const { return m_blockedRow; }
    QWidget* pausedRow() const { return m_pausedRow; }
    QLabel* pausedLabel() const { return m_pausedLabel; }
    QPushButton* resumeButton() const { return m_resume; }
    QSpinBox* maximumEntriesField() const { return m_maximumEntries; }
    QComboBox* retentionPicker() const { return m_retention; }
    QCheckBox* limitsSpaceToggle() const { return m_limitsSpace; }
    QComboBox* quotaPicker() const { return m_quota; }
    QLabel* itemsKept() const { return m_itemsKept; }
    QLabel* spaceInUse() const { return m_spaceInUse; }
    QLabel* menuEntryCount() const { return m_menuCount; }
    QToolButton* menuCountDown() const { return m_menuDown; }
    QToolButton* menuCountUp() const { return m_menuUp; }
    QWidget* pasteRow() const { return m_pasteRow; }
    QWidget* excludedList() const { return m_excludedList; }
    QPushButton* addAppButton() const { return m_addApp; }
    QPushButton* clearButton() const { return m_clear; }
    QWidget* whatIsKept() const;
    QWidget* menuAndWindow() const;

private:
    void refresh();
    void refreshExcludedApps();
    void refreshPaste();
    /// A window-modal question with a destructive `action` and Cancel (the default); `slot` holds it while open.
    QMessageBox* ask(const QString& title, const QString& detail, const QString& action,
        const std::function<void()>& confirmed, QPointer<QMessageBox>& slot);
    void askToTurnOff();
    void askToClear();
    ClipboardSettingsStore& store() const;

    ClipboardHistory& m_history;
    Services m_services;
    bool m_canPaste = false;
    QStringList m_shownExcluded;
    QCheckBox* m_enabled = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_blockedRow = nullptr;
    QWidget* m_pausedRow = nullptr;
    QLabel* m_pausedLabel = nullptr;
    QPushButton* m_resume = nullptr;
    QSpinBox* m_maximumEntries = nullptr;
    QComboBox* m_retention = nullptr;
    QCheckBox* m_limitsSpace = nullptr;
    QComboBox* m_quota = nullptr;
    QLabel* m_itemsKept = nullptr;
    QLabel* m_spaceInUse = nullptr;
    QLabel* m_menuCount = nullptr;
    QToolButton* m_menuDown = nullptr;
    QToolButton* m_menuUp = nullptr;
    QWidget* m_pasteRow = nullptr;
    QLabel* m_allowed = nullptr;
    QPushButton* m_allowPaste = nullptr;
    QWidget* m_excludedList = nullptr;
    QVBoxLayout* m_excludedLayout = nullptr;
    QPushButton* m_addApp = nullptr;
    QPushButton* m_clear = nullptr;
    QPointer<QMessageBox> m_turnOffQuestion;
    QPointer<QMessageBox> m_clearQuestion;
};

#pragma once

#include "App/Settings/ScreenshotKeysState.h"
#include "App/Settings/ZelvixSettingsForm.h"
#include "HotkeysKit/HotkeyAction.h"

#include <QMessageBox>
#include <QPointer>

class HotkeyCenter;
class HotkeyRecorder;
class QPushButton;
class ScreenshotKeysSettingsRow;

/// The Shortcuts page: the screenshot-keys row, a recorder for each of the ten actions in three groups, and
/// Reset All.
class ShortcutsSettingsView : public ZelvixSettingsForm {
    Q_OBJECT
public:
    explicit ShortcutsSettingsView(const ScreenshotKeysServices& services, QWidget* parent = nullptr);

    /// The groups of the page, each with its actions in row order.
    static const QList<QPair<const char*, QList<HotkeyAction>>>& groups();

    HotkeyRecorder* recorder(HotkeyAction action) const;
    ScreenshotKeysSettingsRow* screenshotKeysRow() const { return m_screenshotKeys; }
    QPushButton* resetAllButton() const { return m_resetAll; }
    /// The reset question while it is shown.
    QMessageBox* resetAlert() const { return m_alert; }

    /// Asks on the active window whether to remove every shortcut; nothing happens without an active window.
    void confirmResetAll();

private:
    HotkeyCenter& m_hotkeys;
    ScreenshotKeysSettingsRow* m_screenshotKeys = nullptr;
    QList<HotkeyRecorder*> m_recorders;
    QPushButton* m_resetAll = nullptr;
    QPointer<QMessageBox> m_alert;
};

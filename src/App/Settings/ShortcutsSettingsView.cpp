/*
 * Lays out the shortcuts page from the table in groups() and runs the Reset All question. Each
 * action in the table becomes one row whose recorder works directly on the shared HotkeyCenter, so
 * the page holds no shortcuts of its own. The reset question is asynchronous: confirmResetAll
 * opens it and returns, and its finished handler does the reset. That question belongs to the
 * active window rather than the page, so it can outlast the page.
 */
#include "App/Settings/ShortcutsSettingsView.h"

#include "App/Settings/ScreenshotKeysRows.h"
#include "App/Settings/SettingsTexts.h"
#include "HotkeysKit/HotkeyCenter.h"
#include "HotkeysKit/HotkeyRecorder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>

// The headers are stored untranslated and only marked for translation, since this table is built
// once. The constructor passes them through tr(), so their marked context must stay the class
// name.
const QList<QPair<const char*, QList<HotkeyAction>>>& ShortcutsSettingsView::groups()
{
    static const QList<QPair<const char*, QList<HotkeyAction>>> groups {
        { QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Capture and recording"),
            { HotkeyAction::captureArea, HotkeyAction::captureWindow, HotkeyAction::captureFullscreen,
                HotkeyAction::scrollingCapture, HotkeyAction::recordScreen, HotkeyAction::pauseRecording } },
        { QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Tools"),
            { HotkeyAction::recognizeText, HotkeyAction::captureAndPin, HotkeyAction::makePinsClickable } },
        { QT_TRANSLATE_NOOP("ShortcutsSettingsView", "Clipboard"), { HotkeyAction::clipboardHistory } },
    };
    return groups;
}

ShortcutsSettingsView::ShortcutsSettingsView(const ScreenshotKeysServices& services, QWidget* parent)
    : ZelvixSettingsForm(parent)
    , m_hotkeys(services.hotkeys)
{
    setObjectName(QStringLiteral("shortcutsPage"));
    // First on the page: the refusal of a screenshot key points the user to "the top of this page".
    m_screenshotKeys = new ScreenshotKeysSettingsRow(services);
    addSection(ScreenshotKeysSettingsRow::header()).addWidget(m_screenshotKeys);
    for (const auto& [header, actions] : groups()) {
        Section& section = addSection(tr(header));
        for (HotkeyAction action : actions) {
            const QString title = SettingsTexts::title(action);
            auto* recorder = new HotkeyRecorder(m_hotkeys, action, title,
                [](const HotkeyConflict& conflict, const QString& shortcutText) {
                    return SettingsTexts::message(conflict, shortcutText);
                });
            recorder->setObjectName(action.rawValue());
            m_recorders.append(recorder);
            section.addRow(title, recorder);
        }
    }
    Section& last = addSection();
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addStretch(1);
    m_resetAll = new QPushButton(tr("Reset All"));
    rowLayout->addWidget(m_resetAll);
    last.addWidget(row);
    last.setFooter(tr("No shortcut is set by default, so Vantorelle never takes over combinations used by other "
                      "apps. If a shortcut doesn't respond, another app may already be using it."));
    connect(m_resetAll, &QPushButton::clicked, this, &ShortcutsSettingsView::confirmResetAll);
}

// Gives null for an action that groups() does not list.
HotkeyRecorder* ShortcutsSettingsView::recorder(HotkeyAction action) const
{
    for (HotkeyRecorder* recorder : m_recorders) {
        if (recorder->action() == action)
            return recorder;
    }
    return nullptr;
}

void ShortcutsSettingsView::confirmResetAll()
{
    QWidget* keyWindow = QApplication::activeWindow();
    // A question still open blocks a second one.
    if (!keyWindow || m_alert)
        return;
    auto* alert = new QMessageBox(keyWindow);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(tr("Reset all shortcuts?"));
    alert->setInformativeText(tr("All custom shortcuts will be removed."));
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* reset = alert->addButton(tr("Reset All"), QMessageBox::DestructiveRole);
    // Return and Escape both land on Cancel, so removing the shortcuts takes a deliberate choice.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    // Captured apart from the page, so a confirmed reset still happens if the page was deleted
    // meanwhile, for instance by a change of section. The HotkeyCenter must outlive the question.
    HotkeyCenter* hotkeys = &m_hotkeys;
    QPointer<ShortcutsSettingsView> page(this);
    connect(alert, &QMessageBox::finished, alert, [page, alert, reset, hotkeys]() {
        // Cleared by hand because the alert is deleted later; until then the pointer would still
        // block a new question.
        if (page)
            page->m_alert.clear();
        // Compares the clicked button itself, as the result code of custom buttons is not a
        // standard one.
        if (alert->clickedButton() == reset)
            hotkeys->resetAll();
        // Deferred, because the alert is still emitting the signal being handled.
        alert->deleteLater();
    });
    m_alert = alert;
    alert->open();
}

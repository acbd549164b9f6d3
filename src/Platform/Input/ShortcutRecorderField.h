#pragma once

#include "Platform/Input/Shortcut.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QKeyEvent;

namespace Input {

class GlobalShortcuts;

/// The recorder control of the global shortcuts: a field that shows the shortcut stored under one name and,
/// while it has the focus, records the next key combination typed into it. Esc stops recording, Backspace or
/// Delete alone removes the shortcut, the clear button removes it too. Combinations without Ctrl, Alt or Super
/// (other than function and navigation keys) and the shortcuts of the app's menu items are refused by the
/// control itself; everything else goes to the validator, whose message (if any) refuses the combination.
/// A refusal keeps the previous shortcut and shows the message in an alert attached to the control's window.
/// While recording, global shortcuts are suspended and the window holds the keyboard, so that every combination
/// reaches the field, also one that another program has grabbed.
class ShortcutRecorderField : public QLineEdit {
    Q_OBJECT
public:
    /// A message refuses the candidate; none accepts it.
    using Validator = std::function<std::optional<QString>(const Shortcut& candidate)>;

    ShortcutRecorderField(GlobalShortcuts& shortcuts, QString name, QWidget* parent = nullptr);
    ~ShortcutRecorderField() override;

    const QString& name() const { return m_name; }
    void setValidator(Validator validator) { m_validator = std::move(validator); }

    bool isRecording() const { return m_recording; }
    /// The alert of the last refusal while it is shown (tests and accessibility).
    QMessageBox* refusalAlert() const { return m_alert; }

    /// Records one combination as if typed: `qtKey`/`qtModifiers` as in QKeyEvent, `nativeScanCode` the X key code
    /// when known (0 otherwise). Returns whether it was stored.
    bool record(int qtKey, int qtModifiers, quint32 nativeScanCode = 0);

Q_SIGNALS:
    void recorded(const std::optional<Input::Shortcut>& shortcut);
    void refused(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void startRecording();
    void setKeyboardGrabbed(bool grabbed);
    void stopRecording();
    void refuse(const QString& message);
    void showStored();
    std::optional<int> keyCodeFor(int qtKey, quint32 nativeScanCode) const;

    GlobalShortcuts& m_shortcuts;
    QString m_name;
    Validator m_validator;
    bool m_recording = false;
    bool m_keyboardGrabbed = false;
    QAction* m_clearAction = nullptr;
    QAction* m_warningAction = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace Input

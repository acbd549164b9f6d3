#pragma once

#include "HotkeysKit/HotkeyAction.h"
#include "HotkeysKit/HotkeyConflict.h"

#include <QWidget>

#include <functional>
#include <optional>

class HotkeyCenter;

namespace Input {
class ShortcutRecorderField;
}

/// The control that sets one action's shortcut: the shortcut recorder field for the action's shortcut name,
/// which refuses a combination that another action has or that another program on the desktop holds, with the
/// words that `refusal` gives. It has no visible label; `label` is its accessible name. The caller places it.
class HotkeyRecorder : public QWidget {
    Q_OBJECT
public:
    /// The words of a refusal, from the conflict and the refused shortcut's display text.
    using Refusal = std::function<QString(const HotkeyConflict& conflict, const QString& shortcutText)>;

    HotkeyRecorder(
        HotkeyCenter& center, HotkeyAction action, QString label, Refusal refusal, QWidget* parent = nullptr);

    HotkeyAction action() const { return m_action; }
    const QString& label() const { return m_label; }
    Input::ShortcutRecorderField* field() const { return m_field; }

    /// Checks a typed combination; none accepts it (the field then stores it under the action's shortcut name),
    /// a message refuses it after one log line.
    std::optional<QString> validate(
        const Input::Shortcut& candidate, HotkeyAction action, const Refusal& refusal) const;

private:
    HotkeyCenter& m_center;
    HotkeyAction m_action;
    QString m_label;
    Refusal m_refusal;
    Input::ShortcutRecorderField* m_field = nullptr;
};

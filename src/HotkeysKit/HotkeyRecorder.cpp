/*
 * Builds the field that records one action's shortcut and gives it a check that weighs a typed
 * combination against the center's current assignments and the desktop's own use of it.
 */
#include "HotkeysKit/HotkeyRecorder.h"

#include "CoreKit/Log.h"
#include "HotkeysKit/HotkeyCenter.h"
#include "Platform/Input/ShortcutRecorderField.h"

#include <QHBoxLayout>
#include <QThread>

HotkeyRecorder::HotkeyRecorder(
    HotkeyCenter& center, HotkeyAction action, QString label, Refusal refusal, QWidget* parent)
    : QWidget(parent)
    , m_center(center)
    , m_action(action)
    , m_label(std::move(label))
    , m_refusal(std::move(refusal))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new Input::ShortcutRecorderField(center.shortcuts(), action.shortcutName(), this);
    m_field->setAccessibleName(m_label);
    setAccessibleName(m_label);
    layout->addWidget(m_field);
    setFocusProxy(m_field);
    m_field->setValidator(
        [this](const Input::Shortcut& candidate) { return validate(candidate, m_action, m_refusal); });
}

std::optional<QString> HotkeyRecorder::validate(
    const Input::Shortcut& candidate, HotkeyAction action, const Refusal& refusal) const
{
    // The center is for the GUI thread only, so a call from another thread ends the process
    // instead of reading its state in a race.
    if (QThread::currentThread() != thread())
        qFatal("HotkeyRecorder::validate called off the GUI thread");
    const auto conflict
        = HotkeyConflict::detect(candidate, action, m_center.currentShortcuts(), m_center.isUsedBySystem(candidate));
    if (!conflict)
        return std::nullopt;
    Log::hotkeys().info(QStringLiteral("Shortcut refused for %1: %2, %3")
                            .arg(action.rawValue(), candidate.displayText(), conflict->description()));
    // With no `refusal` set the result is an empty string, not none, so the combination is still
    // refused, just without words.
    return refusal ? refusal(*conflict, candidate.displayText()) : QString();
}

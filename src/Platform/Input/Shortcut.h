#pragma once

#include "Platform/Input/KeyTable.h"

#include <QHashFunctions>
#include <QString>
#include <QVariant>

#include <optional>

namespace Input {

/// A global keyboard shortcut: a key (the logic's virtual key code) and a set of modifiers (the logic's mask;
/// only Shift, Control, Option and Command count). Two shortcuts are equal when both parts are equal.
struct Shortcut {
    int key = 0;
    quint32 modifiers = 0;

    Shortcut() = default;
    Shortcut(int key, quint32 modifiers)
        : key(key)
        , modifiers(modifiers & ModifierMask::all)
    {
    }

    friend bool operator==(const Shortcut&, const Shortcut&) = default;

    /// The Linux name of the shortcut as the system-wide keys play it ("Super+Shift+4").
    QString displayText() const { return Input::displayText(key, modifiers, ModifierRole::systemWide); }

    /// The stored form: a dictionary {"key": code, "modifiers": mask}.
    QVariant storedValue() const;
    /// Reads the stored form back; none for anything else (a damaged or foreign value reads as no shortcut).
    static std::optional<Shortcut> fromStoredValue(const QVariant& value);
};

inline size_t qHash(const Shortcut& shortcut, size_t seed = 0)
{
    return qHashMulti(seed, shortcut.key, shortcut.modifiers);
}

} // namespace Input

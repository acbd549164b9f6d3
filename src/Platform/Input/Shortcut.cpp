/*
 * Converts a shortcut to a map of two integers and back, checking type and range on the way in, so
 * that the narrowing casts at the end of the reading lose nothing.
 */
#include "Platform/Input/Shortcut.h"

#include <QVariantMap>

namespace Input {

namespace {
const QString kKey = QStringLiteral("key");
const QString kModifiers = QStringLiteral("modifiers");
} // namespace

QVariant Shortcut::storedValue() const
{
    // The casts to qint64 make both entries LongLong, one of the two types fromStoredValue
    // accepts; a plain quint32 would be stored as UInt and read back as no shortcut.
    return QVariantMap { { kKey, qint64(key) }, { kModifiers, qint64(modifiers) } };
}

std::optional<Shortcut> Shortcut::fromStoredValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant key = map.value(kKey);
    const QVariant modifiers = map.value(kModifiers);
    bool keyOk = false;
    bool modifiersOk = false;
    const qint64 keyValue = key.toLongLong(&keyOk);
    const qint64 modifiersValue = modifiers.toLongLong(&modifiersOk);
    // Only integers count: a string that happens to hold digits is someone else's value.
    const auto isInteger
        = [](const QVariant& v) { return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int; };
    if (!isInteger(key) || !isInteger(modifiers) || !keyOk || !modifiersOk)
        return std::nullopt;
    // The upper bound for modifiers is the full quint32 range; bits outside ModifierMask::all pass
    // here and are dropped by the constructor.
    if (keyValue < 0 || keyValue > 0xFFFF || modifiersValue < 0 || modifiersValue > 0xFFFFFFFF)
        return std::nullopt;
    return Shortcut(int(keyValue), quint32(modifiersValue));
}

} // namespace Input

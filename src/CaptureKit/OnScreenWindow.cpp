/*
 * Builds a typed window entry from one loosely typed dictionary of the window list. Two helpers
 * read the numbers strictly by their stored type, and fromDictionary() then checks presence, range
 * and bounds before it narrows anything. A failed check on a required key drops the entire entry,
 * so no half-filled window comes back.
 */
#include "CaptureKit/OnScreenWindow.h"

#include "Platform/Screen/WindowList.h"

#include <limits>

namespace {

// Accepts only stored integer types. A bool, a string or a double gives none, although QVariant
// itself could convert them.
std::optional<qint64> integer(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // Checked before the cast, because 2^63 and above do not fit a signed 64-bit value.
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> number(const QVariant& value)
{
    // Integers count as numbers too, so a width stored as 800 reads the same as one stored as
    // 800.0.
    if (integer(value))
        return double(*integer(value));
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return value.toDouble();
    return std::nullopt;
}

} // namespace

std::optional<OnScreenWindow> OnScreenWindow::fromDictionary(const QVariantMap& dictionary)
{
    using namespace Screen;
    const auto id = integer(dictionary.value(WindowKeys::number));
    const auto layer = integer(dictionary.value(WindowKeys::layer));
    const auto pid = integer(dictionary.value(WindowKeys::ownerPID));
    if (!id || !layer || !pid)
        return std::nullopt;
    // The list never yields values wider than 32 bits; an entry that does is not a window of it.
    if (*id < 0 || *id > std::numeric_limits<quint32>::max())
        return std::nullopt;
    // The range checks come before the casts below, which would otherwise silently cut a wide
    // value down to another window's or process's number.
    if (*layer < std::numeric_limits<int>::min() || *layer > std::numeric_limits<int>::max())
        return std::nullopt;
    if (*pid < std::numeric_limits<qint32>::min() || *pid > std::numeric_limits<qint32>::max())
        return std::nullopt;

    const QVariant boundsValue = dictionary.value(WindowKeys::bounds);
    if (boundsValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap bounds = boundsValue.toMap();
    const auto x = number(bounds.value(QStringLiteral("X")));
    const auto y = number(bounds.value(QStringLiteral("Y")));
    const auto width = number(bounds.value(QStringLiteral("Width")));
    const auto height = number(bounds.value(QStringLiteral("Height")));
    if (!x || !y || !width || !height)
        return std::nullopt;

    OnScreenWindow window;
    window.id = quint32(*id);
    window.frame = QRectF(*x, *y, *width, *height);
    window.layer = int(*layer);
    window.processID = qint32(*pid);
    // Unlike the required keys, an alpha of the wrong type does not reject the entry; it also
    // becomes 1.0.
    window.alpha = number(dictionary.value(WindowKeys::alpha)).value_or(1.0);
    return window;
}

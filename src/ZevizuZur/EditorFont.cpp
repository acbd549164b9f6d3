#include "ZevizuZur/EditorFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMutex>
#include <QRawFont>

#include <cmath>

namespace {

QMutex fontMutex;
std::optional<QString> pinnedFamily;
std::optional<QFont> resolvedReference;

QFont prepared(QFont font)
{
    font.setWeight(QFont::Bold);
    font.setPixelSize(EditorFont::referencePixelSize);
    // Hinting fits outlines to the pixel grid of one size; only unhinted metrics scale to other sizes.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

QFont resolvedReferenceFont()
{
    QMutexLocker lock(&fontMutex);
    if (!resolvedReference) {
        QFont font = prepared(pinnedFamily ? QFont(*pinnedFamily) : QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        if (!QRawFont::fromFont(font).isValid())
            font = prepared(QFont(QStringLiteral("DejaVu Sans")));
        resolvedReference = font;
    }
    return *resolvedReference;
}

} // namespace

EditorFont::EditorFont(double size, QFont reference)
    : m_size(size)
    , m_factor(size > 0 && std::isfinite(size) ? size / referencePixelSize : 0)
    , m_reference(std::move(reference))
{
}

EditorFont EditorFont::bold(double size)
{
    return EditorFont(size, resolvedReferenceFont());
}

double EditorFont::ascent() const
{
    return QFontMetricsF(m_reference).ascent() * m_factor;
}

double EditorFont::descent() const
{
    return QFontMetricsF(m_reference).descent() * m_factor;
}

double EditorFont::leading() const
{
    return QFontMetricsF(m_reference).leading() * m_factor;
}

void EditorFont::pinFamily(std::optional<QString> family)
{
    QMutexLocker lock(&fontMutex);
    pinnedFamily = std::move(family);
    resolvedReference.reset();
}

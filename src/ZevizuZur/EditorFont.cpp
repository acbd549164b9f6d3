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
/// Counts the fonts resolved, so that a thread knows when its copy is out of date.
quint64 resolutions = 0;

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
    // Copies of a font share the font engines it found last, which belong to the thread that found them: a thread
    // measuring with another's copy drops them and looks its own up again (under Qt's font lock, allocating), only
    // for the next thread to do the same. Each thread keeps a copy of its own, equal to the resolved font.
    thread_local quint64 ownResolution = 0;
    thread_local std::optional<QFont> own;
    QMutexLocker lock(&fontMutex);
    if (!resolvedReference) {
        QFont font = prepared(pinnedFamily ? QFont(*pinnedFamily) : QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        if (!QRawFont::fromFont(font).isValid())
            font = prepared(QFont(QStringLiteral("DejaVu Sans")));
        resolvedReference = font;
        ++resolutions;
    }
    if (!own || ownResolution != resolutions) {
        QFont copy = *resolvedReference;
        // A change and its undoing make the copy a font of its own.
        copy.setPixelSize(EditorFont::referencePixelSize + 1);
        copy.setPixelSize(EditorFont::referencePixelSize);
        own = copy;
        ownResolution = resolutions;
    }
    return *own;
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

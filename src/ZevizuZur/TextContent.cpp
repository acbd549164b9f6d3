/*
 * Compares text payloads, treating canonically equivalent strings as equal.
 */
#include "ZevizuZur/TextContent.h"

#include "ZevizuZur/Geometry.h"

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    // Form D splits precomposed letters, so both spellings of "é" become "e" plus U+0301.
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool operator==(const TextContent& a, const TextContent& b)
{
    return Geometry::equal(a.origin, b.origin) && canonicallyEqual(a.string, b.string) && a.fontSize == b.fontSize
        && a.style == b.style;
}

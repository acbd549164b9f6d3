#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

/// The text forms log lines print for numbers and geometry, one style across the app:
/// a real always shows a decimal point ("2.0"), a point is "(120.0, 80.0)", a size "(800.0, 600.0)",
/// a rectangle "(10.0, 20.0, 800.0, 600.0)".
namespace SwiftText {

/// The shortest text that reads back as the same double, with ".0" for whole numbers ("2.0", "0.1", "1e+16").
QString real(double value);
QString point(const QPointF& point);
QString size(const QSizeF& size);
QString rect(const QRectF& rect);

} // namespace SwiftText

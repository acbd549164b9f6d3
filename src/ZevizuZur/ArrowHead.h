#pragma once

#include <QPointF>

/// The head of an arrow: the filled triangle tip, left, right, and where the stroked shaft stops inside it.
struct ArrowHead {
    QPointF tip;
    QPointF left;
    QPointF right;
    QPointF shaftEnd;
};

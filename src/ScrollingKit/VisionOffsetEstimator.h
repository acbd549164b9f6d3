#pragma once

#include "ScrollingKit/ScrollingSession.h"

#include <QImage>

#include <exception>

/// A second opinion on the row-match estimator: the vertical offset between two frames measured by translational
/// image registration. Its `crossCheck` can be installed in a ScrollingSession so that every downward move is
/// confirmed before rows are stitched; the capture service leaves it out.
struct VisionOffsetEstimator {
    /// The registration found nothing to align.
    struct Failure : std::exception {
        const char* what() const noexcept override { return "noObservation"; }
    };

    /// Rows the content of `target` moved up against `reference`; throws Failure.
    static double offset(const QImage& reference, const QImage& target);
    /// A session cross-check that agrees when the measured offset is within `tolerance` pixels of the estimate;
    /// any failure disagrees.
    static ScrollingSession::CrossCheck crossCheck(double tolerance);
};

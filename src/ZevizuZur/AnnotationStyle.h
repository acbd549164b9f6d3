#pragma once

#include "ZevizuZur/AnnotationColor.h"

#include <QJsonObject>

class JsonReader;

/// The colour and stroke width (document units) of an annotation.
struct AnnotationStyle {
    AnnotationColor color;
    double lineWidth = 0;

    QJsonObject toJson() const;
    static AnnotationStyle fromJson(const JsonReader& json);

    friend bool operator==(const AnnotationStyle&, const AnnotationStyle&) = default;
};

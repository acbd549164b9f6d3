#pragma once

#include "ZevizuZur/TextStyle.h"

#include <QPointF>
#include <QString>

/// The payload of a text annotation: where it is placed, what it says (possibly several lines, empty while a new
/// text is first typed), its font size in document units and its style.
struct TextContent {
    QPointF origin;
    QString string;
    double fontSize = 0;
    TextStyle style = TextStyle::plain;

    /// Strings compare as Unicode text: "é" written precomposed equals "e" followed by a combining accent.
    friend bool operator==(const TextContent& a, const TextContent& b);
};

/// Whether two strings are the same characters in whatever normalisation form. Equal raw strings answer at once;
/// only a mismatch pays for normalising.
bool canonicallyEqual(const QString& a, const QString& b);

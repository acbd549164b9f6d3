#pragma once

#include "ZevizuZur/AnnotationColor.h"
#include "ZevizuZur/BackgroundDefaults.h"
#include "ZevizuZur/LineWidth.h"
#include "ZevizuZur/PaletteColor.h"
#include "ZevizuZur/TextSize.h"
#include "ZevizuZur/TextStyle.h"

#include <QByteArray>

#include <optional>

/// The user's last choices of styles and background, remembered across editor windows and launches. Widths and
/// sizes are kept by name, never in document units, so one choice looks the same on captures of any scale.
struct EditorDefaults {
    AnnotationColor color = PaletteColor(PaletteColor::red).color();
    AnnotationColor highlightColor = PaletteColor(PaletteColor::yellow).color();
    LineWidth highlightWidth = LineWidth::medium;
    LineWidth lineWidth = LineWidth::medium;
    TextSize textSize = TextSize::medium;
    TextStyle textStyle = TextStyle::plain;
    BackgroundDefaults background = BackgroundDefaults::builtIn();

    /// Red, yellow highlighter, medium widths and text, plain text, the built-in background.
    static EditorDefaults builtIn() { return {}; }

    /// The stored form: compact UTF-8 JSON. Throws `EncodingError` for a NaN or infinite number.
    QByteArray encoded() const;
    /// None when the bytes are not JSON or hold no object at the top level; otherwise member by member: whatever
    /// is missing, null or unreadable takes its built-in value.
    static std::optional<EditorDefaults> decoded(const QByteArray& bytes);

    friend bool operator==(const EditorDefaults&, const EditorDefaults&) = default;
};

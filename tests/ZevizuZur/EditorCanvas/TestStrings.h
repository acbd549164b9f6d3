/*
 * Builds a filled set of editor strings, part fixed labels and part functions that put a value
 * into a phrase, so tests can compare against known English words.
 */
#pragma once

// The editor's English words as the app gives them, for the canvas's and the panel's tests.

#include "ZevizuZur/EditorStrings.h"

#include <memory>

namespace TestStrings {

// Each call makes a new object, so a test that changes a string does not affect another test.
inline std::shared_ptr<EditorStrings> english()
{
    auto strings = std::make_shared<EditorStrings>();
    strings->tools = { { EditorTool::select, "Select" }, { EditorTool::arrow, "Arrow" },
        { EditorTool::rectangle, "Rectangle" }, { EditorTool::ellipse, "Ellipse" }, { EditorTool::line, "Line" },
        { EditorTool::text, "Text" }, { EditorTool::counter, "Counter" }, { EditorTool::highlight, "Highlight" },
        { EditorTool::pixelate, "Pixelate" }, { EditorTool::blur, "Blur" }, { EditorTool::crop, "Crop" } };
    // The ellipsis here and the × below are not ASCII: the source has to stay UTF-8, which is how
    // Qt reads a plain literal.
    strings->otherColor = "Other Color…";
    strings->canvas.annotations = "Annotations";
    strings->canvas.help = "Tab selects the next annotation. Delete deletes it, the arrow keys move it.";
    strings->canvas.text = [](const QString& text) { return "Text: " + text; };
    strings->canvas.counter = [](qint64 number) { return "Counter " + QString::number(number); };
    // 800 and 600 give "800 × 600 px".
    strings->canvas.size = [](qint64 w, qint64 h) { return QString::number(w) + " × " + QString::number(h) + " px"; };
    strings->canvas.deleteAction = "Delete";
    strings->canvas.added = [](const QString& label) { return "New annotation: " + label; };
    strings->canvas.deleted = [](const QString& label) { return "Annotation deleted: " + label; };
    // A reference, so the lines below fill the returned object; with a copy they would be lost.
    EditorStrings::BackgroundStrings& b = strings->background;
    b.title = "Background";
    b.use = "Use Background";
    b.fill = "Fill";
    b.gradient = "Gradient";
    b.solidColor = "Solid Color";
    b.gradients = "Gradients";
    b.colors = "Colors";
    b.padding = "Padding";
    b.corners = "Corners";
    b.shadow = "Shadow";
    b.points = [](qint64 value) { return QString::number(value) + " pt"; };
    // Takes whole percent, not a fraction: 40 gives "40%".
    b.percent = [](qint64 value) { return QString::number(value) + "%"; };
    b.aspectRatio = "Aspect Ratio";
    b.automatic = "Automatic";
    b.landscape = "Landscape";
    b.portrait = "Portrait";
    b.croppingNote = "The background returns when you finish cropping.";
    b.windowNote = "Captured windows keep their own corners and shadow.";
    return strings;
}

} // namespace TestStrings

#pragma once

#include "ZevizuZur/EditorTool.h"
#include "ZevizuZur/LineWidth.h"
#include "ZevizuZur/PaletteColor.h"
#include "ZevizuZur/TextSize.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct Annotation;

/// Every word the editor shows or speaks, handed in by the app (which translates them) so that the editor's
/// views hold no text of their own. Members in a fixed order, so the record can be built memberwise; all of them
/// may be changed afterwards. The closures are pure and safe to call from any thread.
struct EditorStrings {
    /// The background panel's words.
    struct BackgroundStrings {
        /// The panel's heading, also the window toolbar's Background item.
        QString title;
        /// The switch that gives the document a background (its accessible name).
        QString use;
        QString fill;
        QString gradient;
        QString solidColor;
        /// The accessible name of the gradient swatches.
        QString gradients;
        /// One name per gradient preset, in preset order.
        QStringList gradientNames;
        /// The accessible name of the solid-colour swatches.
        QString colors;
        QString padding;
        QString corners;
        QString shadow;
        /// The text of a length in whole points.
        std::function<QString(qint64)> points;
        /// The text of a whole percentage.
        std::function<QString(qint64)> percent;
        QString aspectRatio;
        QString automatic;
        QString landscape;
        QString portrait;
        /// Shown while cropping: the background comes back when cropping ends.
        QString croppingNote;
        /// Shown for a captured window: it keeps its own corners and shadow.
        QString windowNote;
    };

    /// The canvas's accessibility words.
    struct CanvasStrings {
        /// The label of the annotation layer.
        QString annotations;
        /// How the keyboard selects, deletes and moves annotations.
        QString help;
        /// The label of a text annotation, given its text.
        std::function<QString(const QString&)> text;
        /// The label of a counter, given its number.
        std::function<QString(qint64)> counter;
        /// The value of an annotation, given its width and height in pixels.
        std::function<QString(qint64, qint64)> size;
        /// The name of the action that deletes an annotation.
        QString deleteAction;
        /// Announced when an annotation appears, given its label.
        std::function<QString(const QString&)> added;
        /// Announced when an annotation goes, given its label.
        std::function<QString(const QString&)> deleted;
    };

    QString untitled;
    QString tool;
    /// The name of each tool, also the accessible label of an annotation of that kind.
    QHash<EditorTool, QString> tools;
    QString color;
    QHash<PaletteColor, QString> colors;
    QString otherColor;
    QString lineWidth;
    QHash<LineWidth, QString> lineWidths;
    QString text;
    QString textSize;
    QHash<TextSize, QString> textSizes;
    QString textBackground;
    QString resetCrop;
    QString doneCropping;
    QString undo;
    QString redo;
    QString copy;
    QString copied;
    QString save;
    QString saved;
    QString savePrompt;
    QString savePromptDetail;
    QString dontSave;
    QString cancel;
    BackgroundStrings background;
    CanvasStrings canvas;

    /// What an annotation is called to assistive technology: its tool's name, "Text: …" for a text with
    /// letters, "Counter n" for a counter (through the `canvas` words).
    static QString annotationLabel(const EditorStrings& strings, const Annotation& annotation);
    /// Its size in whole pixels through `canvas.size`: the bounds, grown by half the line width for lines, arrows
    /// and highlights. None when a side is no finite whole number.
    static std::optional<QString> annotationSize(const EditorStrings& strings, const Annotation& annotation);
};

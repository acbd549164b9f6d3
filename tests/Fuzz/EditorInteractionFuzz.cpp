// Opens a "document.json" read from the input (or an empty document when it does not read) in the editor model and
// plays the rest of the input on it as presses, drags, releases, keys, tool and style choices, background changes,
// undo and redo, and paints the annotation layer now and then. Documents come from disk, so any numbers may be in
// them: nothing may crash or reach undefined behaviour, and undoing everything gives the opened document back.
//
// Input: the JSON, a zero byte, then six-byte events: operation, then five argument bytes.
#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/DocumentError.h"
#include "ZevizuZur/EditorCanvas/AnnotationView.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/PaletteColor.h"

#include <QGuiApplication>
#include <QPainter>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr double extremes[] = { 1e300, -1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
    1e-300, 0.5, 1e12, -1e12 };

double number(uint8_t high, uint8_t low, uint8_t mode)
{
    const double plain = double(int16_t(uint16_t(high) << 8 | low)) / 4;
    if ((mode & 7) != 7)
        return plain;
    return extremes[(high ^ low) % std::size(extremes)];
}

QPointF point(const uint8_t* a)
{
    return QPointF(number(a[1], a[2], a[0]), number(a[3], a[4], a[0] >> 3));
}

constexpr int keys[] = { Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
    Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_A };
constexpr char letters[] = "varoltnhpbcxRV";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Text annotations are measured with real fonts, which need a GUI application; it lives as long as the run.
    static int argc = 1;
    static char name[] = "EditorInteractionFuzz";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* split = data;
    while (split < end && *split != 0)
        ++split;
    AnnotationDocument opened(QSizeF(64, 48), 1, std::nullopt, {});
    try {
        opened
            = AnnotationDocument::decodeJSON(QByteArray(reinterpret_cast<const char*>(data), qsizetype(split - data)));
    } catch (const DocumentError&) {
    } catch (const DecodingError&) {
    }
    EditorModel model(opened, EditorDefaults(), false);
    QImage capture(64, 48, QImage::Format_RGB32);
    capture.fill(Qt::gray);
    AnnotationView view(&model, capture);
    AnnotationInteractor& pointer = view.interactor();
    pointer.lineHeight = [](double size) { return size; };

    for (const uint8_t* e = split + 1; e + 6 <= end; e += 6) {
        const uint8_t* a = e + 1;
        switch (e[0] % 9) {
        case 0:
            model.setTool(EditorTool::allCases().at(a[0] % 11));
            break;
        case 1:
            pointer.pointerDown(1 + (a[0] >> 7), point(a));
            break;
        case 2:
            pointer.dragTo(a[0] >> 7, point(a));
            break;
        case 3:
            pointer.endDrag();
            break;
        case 4: {
            const int key = keys[a[0] % std::size(keys)];
            const QString text
                = key == Qt::Key_A ? QString(QLatin1Char(letters[a[1] % (std::size(letters) - 1)])) : QString();
            pointer.handleKey(key, Qt::KeyboardModifiers(int(a[2] & 0x1e) << 24), text);
            break;
        }
        case 5:
            switch (a[0] % 4) {
            case 0:
                model.undo();
                break;
            case 1:
                model.redo();
                break;
            case 2:
                model.commitEditing();
                break;
            case 3:
                model.setEditingString(QString::fromLatin1(reinterpret_cast<const char*>(a + 1), 4));
                break;
            }
            break;
        case 6:
            switch (a[0] % 9) {
            case 0:
                model.setColor(PaletteColor::allCases().at(a[1] % PaletteColor::allCases().size()).color());
                break;
            case 1:
                model.setLineWidth(LineWidth::allCases().at(a[1] % 3));
                break;
            case 2:
                model.setTextSize(TextSize::allCases().at(a[1] % 3));
                break;
            case 3:
                model.setTextStyle(TextStyle::allCases().at(a[1] % 2));
                break;
            case 4:
                model.setBackgroundShown(a[1] & 1);
                break;
            case 5:
                model.setPaddingPoints(number(a[1], a[2], a[3]));
                break;
            case 6:
                model.setShadowLevel(number(a[1], a[2], a[3]));
                break;
            case 7:
                model.setFillKind(
                    a[1] & 1 ? BackgroundDefaults::FillKind::solid : BackgroundDefaults::FillKind::gradient);
                break;
            case 8:
                // The second corner reuses the step's own five bytes in another order: a step has no more.
                model.setCrop(a[1] & 1 ? std::optional<QRectF>(QRectF(
                                  point(a), QPointF(number(a[3], a[4], a[0] >> 1), number(a[1], a[2], a[0] >> 4))))
                                       : std::nullopt);
                break;
            }
            break;
        case 7:
            view.setScreenPointSize(number(a[0], a[1], a[2]));
            break;
        case 8: {
            QImage target(64, 48, QImage::Format_ARGB32_Premultiplied);
            target.fill(Qt::white);
            QPainter painter(&target);
            view.drawCanvas(painter);
            break;
        }
        }
    }
    pointer.endDrag();
    model.commitEditing();
    while (model.canUndo())
        model.undo();
    // More than the history holds may have happened; only a history that kept everything must lead back.
    const bool comparable = opened == opened;
    if (comparable && model.undoManager().redoCount() < EditorModel::undoLevels && !(model.document() == opened)) {
        std::fprintf(stderr, "undoing everything did not give the opened document back\n");
        std::abort();
    }
    return 0;
}

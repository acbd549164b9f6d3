/*
 * Checks the background panel, its gradient grid, the colour palette and the colour dialog that
 * editors share. The panel tests put a panel over a real model, change one side and read the
 * other: a change made on the model is read from the widgets after settle(), while a slider move
 * is read from the model at once. The grid and the palette stand alone and report choices through
 * callbacks that record them. The dialog belongs to a shared bridge, so tests that open it detach
 * their models and hide it before they end.
 */
#include "TestStrings.h"
#include "ZevizuZur/BackgroundPanel/BackgroundPanel.h"
#include "ZevizuZur/BackgroundPresets.h"
#include "ZevizuZur/ColorPicking/ColorPalette.h"
#include "ZevizuZur/ColorPicking/ColorPanelBridge.h"
#include "ZevizuZur/EditorModel/EditorModel.h"
#include "ZevizuZur/EditorTestDocuments.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QSlider>

#include <gtest/gtest.h>

using namespace EditorTestDocuments;

namespace {

Background paddedBy(double padding)
{
    Background background;
    background.padding = padding;
    return background;
}

// The model is declared before the panel because the panel is built with its address; members are
// destroyed in reverse order, so the model also outlives the panel.
struct Panel {
    EditorModel model;
    BackgroundPanel panel;
    Panel(std::optional<Background> background, bool transparent = false, double scale = 1)
        : model(withBackground(background, scale), EditorDefaults(), transparent)
        , panel(&model, TestStrings::english()->background, "Other Color…", {})
    {
    }
    // Static because it runs in the constructor's initialiser list, before any member exists. An
    // empty optional gives a document without a background.
    static AnnotationDocument withBackground(std::optional<Background> background, double scale)
    {
        AnnotationDocument doc = document({}, { 400, 300 }, scale);
        doc.background = background;
        return doc;
    }
    // Handles pending events and then syncs explicitly, so the checks that follow do not depend on
    // whether a queued refresh has already run.
    void settle()
    {
        TestEnvironment::processEvents(0);
        panel.sync();
    }
};

} // namespace

TEST(BackgroundPanel, EnabledStatesFollowBackgroundToolAndTransparency)
{
    // The first three fields set up the panel; the rest are the states expected of it.
    struct Case {
        bool background;
        bool transparent;
        EditorTool tool;
        bool switchEnabled, sections, cornersAndShadow, croppingNote, windowNote;
    };
    // Cropping disables the switch and the sections, but the switch stays checked if there is a
    // background. Transparency takes away only the corners and shadow and shows the window note.
    const Case cases[] = {
        { true, false, EditorTool::arrow, true, true, true, false, false },
        { true, true, EditorTool::arrow, true, true, false, false, true },
        { false, false, EditorTool::arrow, true, false, false, false, false },
        { true, false, EditorTool::crop, false, false, false, true, false },
        { false, false, EditorTool::crop, false, false, false, true, false },
    };
    for (const Case& c : cases) {
        // A new panel for each row, so nothing carries over from the row before.
        Panel p(c.background ? std::optional(paddedBy(40)) : std::nullopt, c.transparent);
        p.model.setTool(c.tool);
        p.settle();
        const std::string row = std::to_string(&c - cases);
        EXPECT_EQ(p.panel.backgroundSwitch()->isEnabled(), c.switchEnabled) << row;
        EXPECT_EQ(p.panel.backgroundSwitch()->isChecked(), c.background) << row;
        EXPECT_EQ(p.panel.sections()->isEnabled(), c.sections) << row;
        // Asking with nullptr also counts disabled parents, so a slider inside a disabled section
        // is reported as disabled. The result is true only when both sliders are enabled.
        EXPECT_EQ(p.panel.cornersSlider()->isEnabledTo(nullptr) && p.panel.shadowSlider()->isEnabledTo(nullptr),
            c.cornersAndShadow)
            << row;
        // The panel is never shown here, so isVisible() would be false for both notes; isHidden()
        // tells whether a note itself was hidden.
        EXPECT_EQ(!p.panel.croppingNote()->isHidden(), c.croppingNote) << row;
        EXPECT_EQ(!p.panel.windowNote()->isHidden(), c.windowNote) << row;
    }
}

TEST(BackgroundPanel, ASliderDragIsOneUndoStep)
{
    Panel p(paddedBy(10));
    BackgroundSlider& padding = *p.panel.paddingSlider();
    // Moves between the true and the false call are gathered into one undo step: four moves take
    // the padding from 10 to 40, and a single undo returns it to 10.
    p.panel.sliderEditingChanged(true);
    for (double position : { 12.0, 20.4, 31.5, 40.0 })
        padding.moveTo(position);
    p.panel.sliderEditingChanged(false);
    EXPECT_EQ(p.model.paddingPoints(), 40);
    p.model.undo();
    EXPECT_EQ(p.model.paddingPoints(), 10);
    EXPECT_FALSE(p.model.canUndo());

    // A drag that ends where it began leaves nothing.
    p.panel.sliderEditingChanged(true);
    // The undo above left the padding at 10, so moving to 30 and back ends at the starting value
    // and must not add an undo step.
    padding.moveTo(30);
    padding.moveTo(10);
    p.panel.sliderEditingChanged(false);
    EXPECT_FALSE(p.model.canUndo());

    // Halves round up, 12.5 to 13 and 199.5 to 200, and a position just below zero becomes 0.
    for (const auto& [position, value] : { std::pair { 12.5, 13 }, { 12.49, 12 }, { -0.4, 0 }, { 199.5, 200 } })
        EXPECT_EQ(BackgroundSlider::rounded(position), value) << position;
}

TEST(BackgroundPanel, ShownValuesComeFromTheModel)
{
    // Padding is stored in document units and shown divided by the scale: 40 at scale 2 reads 20.
    // Shadow opacity has its own slider range, where 0.3 reads 50%.
    Background background = paddedBy(40);
    background.shadow.opacity = 0.3;
    Panel p(background, false, 2);
    p.settle();
    EXPECT_EQ(p.panel.paddingSlider()->value(), 20);
    EXPECT_EQ(p.panel.paddingSlider()->text(), "20 pt");
    EXPECT_EQ(p.panel.shadowSlider()->value(), 50);
    EXPECT_EQ(p.panel.shadowSlider()->text(), "50%");

    // Padding 30 on the slider is 60 in a document of scale 2.
    p.panel.paddingSlider()->moveTo(30);
    EXPECT_DOUBLE_EQ(p.model.document().background->padding, 60);

    p.model.setBackgroundAspectRatio(AspectRatio { 16, 9 });
    p.settle();
    EXPECT_EQ(p.panel.aspectRatioMenu()->currentText(), "16:9");
    // 7:5 is not among the menu's entries, so no entry is current, rather than the last one
    // staying selected.
    p.model.setBackgroundAspectRatio(AspectRatio { 7, 5 });
    p.settle();
    EXPECT_EQ(p.panel.aspectRatioMenu()->currentIndex(), -1);
    QStringList entries;
    for (int i = 0; i < p.panel.aspectRatioMenu()->count(); ++i)
        entries << p.panel.aspectRatioMenu()->itemText(i);
    // "Landscape" and "Portrait" are items of the menu too and take up an index each, so 16:9 is
    // at index 6.
    EXPECT_EQ(entries, (QStringList { "Automatic", "1:1", "Landscape", "4:3", "3:2", "16:10", "16:9", "Portrait", "4:5",
                           "9:16" }));
}

TEST(BackgroundPanel, GradientGridArrowKeys)
{
    const QList<BackgroundGradient>& presets = BackgroundPresets::gradients();
    ASSERT_EQ(presets.size(), 12);
    // One degree of difference is enough to stop matching the first preset, so the first swatch is
    // not selected when the grid is built with this gradient.
    BackgroundGradient odd = presets[0];
    odd.angle += 1;
    struct Case {
        std::optional<int> focused;
        GradientGrid::Direction direction;
        std::optional<int> chosen;
    };
    using D = GradientGrid::Direction;
    // The twelve swatches stand in rows of four: from 4, up is 0 and down is 8, while right and
    // down from 11 lead out of the grid. Without focus a move counts from swatch 0, so right gives
    // 1, down gives 4, and left and up give nothing.
    const Case cases[] = {
        { 4, D::left, 3 },
        { 4, D::up, 0 },
        { 4, D::down, 8 },
        { 11, D::right, std::nullopt },
        { 11, D::down, std::nullopt },
        { std::nullopt, D::right, 1 },
        { std::nullopt, D::down, 4 },
        { std::nullopt, D::left, std::nullopt },
        { std::nullopt, D::up, std::nullopt },
    };
    for (const Case& c : cases) {
        // Stays empty unless the grid calls back, which is how a move off the edge is told from a
        // choice.
        std::optional<int> chosen;
        GradientGrid grid(odd, { "a", "b" }, "Gradients", [&](const BackgroundGradient& g) {
            chosen = int(presets.indexOf(g));
        });
        if (c.focused) {
            // Offscreen widgets get no focus events: the grid is told as a focus change would tell it.
            Q_EMIT grid.swatches()[*c.focused]->focused(*c.focused);
        }
        grid.moveSelection(c.direction);
        EXPECT_EQ(chosen, c.chosen) << (&c - cases);
        if (c.chosen) {
            EXPECT_EQ(grid.focused(), c.chosen);
        }
    }
    GradientGrid grid(presets[3], { "a", "b" }, "Gradients", nullptr);
    EXPECT_TRUE(grid.isSwatchSelected(3));
    EXPECT_FALSE(grid.isSwatchSelected(0));
    EXPECT_EQ(grid.swatches()[1]->accessibleName(), "b");
    // Only two names were given; a swatch beyond them is named by its number counted from one, so
    // index 11 is "12".
    EXPECT_EQ(grid.swatches()[11]->accessibleName(), "12");
    grid.setSelected(odd);
    EXPECT_FALSE(grid.isSwatchSelected(0));
}

TEST(ColorPalette, MarksOnlyAnOpaqueExactMatchAndNamesEverySwatch)
{
    const AnnotationColor blueSwatch = PaletteColor(PaletteColor::blue).color();
    EXPECT_TRUE(ColorPalette::isSelected(PaletteColor::blue, blueSwatch));
    // The same red, green and blue at half opacity must not mark the swatch.
    EXPECT_FALSE(ColorPalette::isSelected(PaletteColor::blue, AnnotationColor { blueSwatch.red, blueSwatch.green, blueSwatch.blue, 0.5 }));
    EXPECT_FALSE(ColorPalette::isSelected(PaletteColor::blue, AnnotationColor { 0.04, 0.48, 0.999, 1 }));

    QList<AnnotationColor> chosen;
    // The half-transparent start colour leaves every swatch unmarked. Only red is given a name, so
    // orange falls back to its own.
    ColorPalette palette(AnnotationColor { blueSwatch.red, blueSwatch.green, blueSwatch.blue, 0.5 },
        { { PaletteColor::red, "Rosso" } }, "Other…", "Colours", 12, [&](const AnnotationColor& c) { chosen << c; }, {});
    EXPECT_EQ(palette.swatches()[0]->accessibleName(), "Rosso");
    EXPECT_EQ(palette.swatches()[1]->accessibleName(), "orange");
    for (PaletteSwatch* swatch : palette.swatches())
        EXPECT_FALSE(swatch->isSelectedSwatch());
    // A click reports the swatch's opaque colour but does not move the mark: the palette still
    // shows the colour it was built with.
    palette.swatches()[4]->click();
    EXPECT_EQ(chosen, (QList<AnnotationColor> { blueSwatch }));
    EXPECT_FALSE(palette.swatches()[4]->isSelectedSwatch());
}

TEST(ColorPanelBridge, TheLastEditorToOpenItGetsTheColours)
{
    EditorModel a(document(), EditorDefaults(), false);
    EditorModel b(document(), EditorDefaults(), false);
    ColorPanelBridge& bridge = ColorPanelBridge::shared();
    QList<QString> applied;
    bridge.open(&a, red, true, [&](const AnnotationColor&) { applied << "a"; });
    EXPECT_TRUE(bridge.panel()->testOption(QColorDialog::ShowAlphaChannel));
    // The second open takes the dialog over completely: b's callback, its start colour, and the
    // alpha option switched off again.
    bridge.open(&b, blue, false, [&](const AnnotationColor&) { applied << "b"; });
    EXPECT_FALSE(bridge.panel()->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(bridge.panel()->currentColor(), QColor(0, 0, 255));
    // The first editor no longer owns the dialog, so its detaching must not cut off the second.
    bridge.detach(&a);
    Q_EMIT bridge.panel()->colorSelected(Qt::green);
    EXPECT_EQ(applied, QList<QString> { "b" });
    // Once the owner has detached, a picked colour reaches no callback. The callbacks refer to a
    // local list, so they must not stay attached after the test.
    bridge.detach(&b);
    Q_EMIT bridge.panel()->colorSelected(Qt::green);
    EXPECT_EQ(applied, QList<QString> { "b" });
    bridge.panel()->hide();
}

TEST(BackgroundPanel, ColourDialogAppliesOnlyToASolidFillOfItsModel)
{
    Background background;
    background.fill = BackgroundFill::solid(AnnotationColor { 0.2, 0.4, 0.6, 0.5 });
    Panel p(background);
    p.panel.showColorPanel(*background.fill.solidColor());
    QColorDialog* dialog = ColorPanelBridge::shared().panel();
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // The dialog is opened without an alpha choice, and the picked alpha of 0.25 is dropped: the
    // fill becomes opaque.
    Q_EMIT dialog->colorSelected(QColor::fromRgbF(1, 0, 0, 0.25));
    EXPECT_EQ(*p.model.document().background->fill.solidColor(), (AnnotationColor { 1, 0, 0, 1 }));

    p.model.setFillKind(BackgroundDefaults::FillKind::gradient);
    const Background gradient = *p.model.document().background;
    // The dialog is still attached, but the fill is now a gradient, so a late pick must leave the
    // background unchanged.
    Q_EMIT dialog->colorSelected(Qt::blue);
    EXPECT_EQ(*p.model.document().background, gradient);
    // The shared bridge outlives this model, so it has to let go of it before the test ends.
    ColorPanelBridge::shared().detach(&p.model);
    dialog->hide();
}

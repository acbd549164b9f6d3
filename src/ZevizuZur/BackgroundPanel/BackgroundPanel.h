#pragma once

#include "ZevizuZur/AnnotationColor.h"
#include "ZevizuZur/AspectRatio.h"
#include "ZevizuZur/BackgroundGradient.h"
#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/PaletteColor.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ColorPalette;
class EditorModel;
class ModelRefresh;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class QVBoxLayout;

/// A label in the panel's 12-point text that greys out (the tertiary style) inside a disabled region.
class DimmableLabel : public QLabel {
    Q_OBJECT
public:
    explicit DimmableLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyStyle();
};

/// A labelled slider of whole numbers with its value as text beside it. A move to position v sets v rounded
/// (halves away from zero); the start and end of a drag are reported, so that a whole drag becomes one undo step.
class BackgroundSlider : public QWidget {
    Q_OBJECT
public:
    /// Positions per whole number: the slider moves continuously, the value is rounded.
    static constexpr int resolution = 100;

    BackgroundSlider(const QString& label, qint64 minimum, qint64 maximum, std::function<void(qint64)> set,
        std::function<void(bool)> editingChanged, QWidget* parent = nullptr);

    /// Shows `value` (kept inside the range) and `text`, without calling `set`.
    void showValue(qint64 value, const QString& text);
    qint64 value() const { return m_value; }
    QString text() const;
    /// What a move to `position` does: `set` with the position rounded.
    void moveTo(double position);
    /// A whole number from a slider position: nearest, halves away from zero.
    static qint64 rounded(double position);

    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_valueLabel; }

private:
    std::function<void(qint64)> m_set;
    std::function<void(bool)> m_editingChanged;
    DimmableLabel* m_label = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_valueLabel = nullptr;
    qint64 m_minimum = 0;
    qint64 m_maximum = 0;
    qint64 m_value = 0;
    bool m_showing = false;
};

/// One preset gradient of the grid: a 51 × 36 rounded swatch, ringed when it is the shown gradient or under the
/// pointer.
class GradientSwatch : public QAbstractButton {
    Q_OBJECT
public:
    GradientSwatch(int index, const BackgroundGradient& gradient, QWidget* parent = nullptr);

    int index() const { return m_index; }
    const BackgroundGradient& gradient() const { return m_gradient; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void focused(int index);
    void unfocused(int index);
    void hoverChanged(int index, bool entered);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class GradientGrid;
    int m_index;
    BackgroundGradient m_gradient;
    bool m_hovered = false;
};

/// The twelve preset gradients in rows of four. Arrow keys move the choice along the presets.
class GradientGrid : public QWidget {
    Q_OBJECT
public:
    enum class Direction { up, down, left, right, other };

    GradientGrid(const BackgroundGradient& selected, QStringList names, const QString& label,
        std::function<void(const BackgroundGradient&)> choose, QWidget* parent = nullptr);

    const BackgroundGradient& selected() const { return m_selected; }
    /// Marks the swatch of `gradient` (no swatch when it is no preset).
    void setSelected(const BackgroundGradient& gradient);
    /// The swatch with keyboard focus; none when the grid does not have it.
    std::optional<int> focused() const { return m_focused; }
    std::optional<int> hovered() const { return m_hovered; }
    /// Chooses and focuses the swatch in `direction` from the focused one (else the selected one, else the
    /// first); nothing past either end.
    void moveSelection(Direction direction);

    /// Whether a preset is exactly `selected`: the same stops, component for component, and the same angle.
    static bool matches(const BackgroundGradient& preset, const BackgroundGradient& selected);
    /// The swatch's spoken name: `names[i]`, else its number from 1.
    static QString swatchName(int index, const QStringList& names);

    const QList<GradientSwatch*>& swatches() const { return m_swatches; }
    bool isSwatchSelected(int index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    BackgroundGradient m_selected;
    QStringList m_names;
    std::function<void(const BackgroundGradient&)> m_choose;
    std::optional<int> m_focused;
    std::optional<int> m_hovered;
    QList<GradientSwatch*> m_swatches;
};

/// The side panel that puts a background behind the capture and shapes it: on or off, gradient or solid fill,
/// padding, corners, shadow and aspect ratio. It edits only through the model's operations and keeps no copy of
/// any value; it follows the model (also after undo and redo). Each change is at most one undo step; a whole
/// slider drag is one.
class BackgroundPanel : public QWidget {
    Q_OBJECT
public:
    BackgroundPanel(EditorModel* model, EditorStrings::BackgroundStrings strings, const QString& otherColor,
        QHash<PaletteColor, QString> paletteNames, QWidget* parent = nullptr);
    ~BackgroundPanel() override;

    /// The panel's fixed width beside the canvas, in points.
    static constexpr int width = 259;
    static const QList<AspectRatio>& landscapeRatios();
    static const QList<AspectRatio>& portraitRatios();
    /// The menu title of a ratio: "16:9".
    static QString ratioTitle(const AspectRatio& ratio);

    EditorModel* model() const { return m_model; }
    const EditorStrings::BackgroundStrings& strings() const { return m_strings; }

    /// The sections react only while the document has a background and the tool is not crop.
    static bool controlsEnabled(const EditorModel& model);
    /// A slider drag starts (commits a text edit, opens an interaction) or ends (closes it as one step).
    void sliderEditingChanged(bool started);
    /// Opens the colour dialog on `color`, without alpha, for this panel's model.
    void showColorPanel(const AnnotationColor& color);
    /// Brings every control in line with the model.
    void sync();

    QCheckBox* backgroundSwitch() const { return m_switch; }
    QWidget* sections() const { return m_sections; }
    QLabel* croppingNote() const { return m_croppingNote; }
    QLabel* windowNote() const { return m_windowNote; }
    QAbstractButton* fillButton(bool solid) const;
    GradientGrid* gradientGrid() const { return m_grid; }
    /// The palette of the solid fill; null while the fill is a gradient.
    ColorPalette* colorPalette() const { return m_palette; }
    BackgroundSlider* paddingSlider() const { return m_padding; }
    BackgroundSlider* cornersSlider() const { return m_corners; }
    BackgroundSlider* shadowSlider() const { return m_shadow; }
    QWidget* cornersAndShadow() const { return m_cornersAndShadow; }
    QComboBox* aspectRatioMenu() const { return m_aspectMenu; }

private:
    void build();
    void rebuildPalette(const AnnotationColor& colour);
    void chooseAspectRatio(int index);

    QPointer<EditorModel> m_model;
    EditorStrings::BackgroundStrings m_strings;
    QString m_otherColor;
    QHash<PaletteColor, QString> m_paletteNames;

    QCheckBox* m_switch = nullptr;
    QWidget* m_sections = nullptr;
    QLabel* m_croppingNote = nullptr;
    QLabel* m_windowNote = nullptr;
    QButtonGroup* m_fillGroup = nullptr;
    GradientGrid* m_grid = nullptr;
    QWidget* m_paletteHolder = nullptr;
    ColorPalette* m_palette = nullptr;
    std::optional<AnnotationColor> m_paletteColour;
    BackgroundSlider* m_padding = nullptr;
    BackgroundSlider* m_corners = nullptr;
    BackgroundSlider* m_shadow = nullptr;
    QWidget* m_cornersAndShadow = nullptr;
    QComboBox* m_aspectMenu = nullptr;
    ModelRefresh* m_refresh = nullptr;
};

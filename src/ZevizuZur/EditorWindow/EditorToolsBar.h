#pragma once

#include "ZevizuZur/EditorStrings.h"
#include "ZevizuZur/EditorTool.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

class EditorModel;
class QAction;
class QActionGroup;

class QToolButton;

/// The row of editing controls under the window's toolbar: the choice of tool and, beside it, the options of the
/// tool in force or of the selected annotation (colour, line width, text size and label background); while
/// cropping, the two crop buttons instead. It reads and changes the model directly and follows it on every change.
class EditorToolsBar : public QWidget {
    Q_OBJECT
public:
    EditorToolsBar(EditorModel* model, EditorStrings strings, QWidget* parent = nullptr);
    ~EditorToolsBar() override;

    /// Which option controls show, and whether the label-background switch can be used.
    struct Options {
        bool color = false;
        bool lineWidth = false;
        bool text = false;
        bool textBackgroundEnabled = false;
        friend bool operator==(const Options&, const Options&) = default;
    };
    /// Decided by the selected annotation's kind when there is a selection, else by the tool.
    static Options options(const EditorModel& model);

    /// The tool's name: its entry in `tools`, else its raw value.
    static QString name(const EditorStrings& strings, EditorTool tool);
    /// The name with the tool's key: "Rectangle (R)".
    static QString help(const EditorStrings& strings, EditorTool tool);
    /// The tool's symbol name ("arrow.up.right").
    static QString symbol(EditorTool tool);
    /// The tool a group's menu shows: the tool in force when it is one of the group's, else the group's first.
    static EditorTool shownTool(const QList<EditorTool>& group, EditorTool tool);

    static const QList<EditorTool>& shapesGroup();
    static const QList<EditorTool>& redactionGroup();

    /// Whether the colour popover is open.
    bool showsPalette() const { return m_showsPalette; }
    void setShowsPalette(bool shows);

    // The controls, for the window and for tests.
    QToolButton* toolToggle(EditorTool tool) const { return m_toggles.value(tool); }
    QToolButton* shapesMenu() const { return m_shapes; }
    QToolButton* redactionMenu() const { return m_redaction; }
    QToolButton* colorButton() const { return m_colorButton; }
    QToolButton* lineWidthMenu() const { return m_lineWidthMenu; }
    QToolButton* textMenu() const { return m_textMenu; }
    QToolButton* resetCropButton() const { return m_resetCrop; }
    QToolButton* doneCroppingButton() const { return m_doneCropping; }
    /// The palette's popup while it is open.
    QFrame* palettePopup() const { return m_popup; }
    /// The menu items of a group's tools, of the line widths, of the text sizes, and the background switch.
    QAction* groupItem(EditorTool tool) const { return m_groupItems.value(tool); }
    const QList<QAction*>& lineWidthItems() const { return m_lineWidthItems; }
    const QList<QAction*>& textSizeItems() const { return m_textSizeItems; }
    QAction* textBackgroundItem() const { return m_textBackground; }

    /// Brings every control in line with the model.
    void sync();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QToolButton* makeToggle(EditorTool tool);
    QToolButton* makeGroupMenu(const QList<EditorTool>& group);
    void syncGroupMenu(QToolButton* button, const QList<EditorTool>& group);
    void openPalette();
    void closePalette();

    QPointer<EditorModel> m_model;
    EditorStrings m_strings;
    bool m_showsPalette = false;
    QHash<EditorTool, QToolButton*> m_toggles;
    QHash<EditorTool, QAction*> m_groupItems;
    QToolButton* m_shapes = nullptr;
    QToolButton* m_redaction = nullptr;
    QWidget* m_optionsArea = nullptr;
    QWidget* m_cropButtons = nullptr;
    QWidget* m_optionControls = nullptr;
    QToolButton* m_colorButton = nullptr;
    QToolButton* m_lineWidthMenu = nullptr;
    QToolButton* m_textMenu = nullptr;
    QToolButton* m_resetCrop = nullptr;
    QToolButton* m_doneCropping = nullptr;
    QList<QAction*> m_lineWidthItems;
    QList<QAction*> m_textSizeItems;
    QAction* m_textBackground = nullptr;
    QPointer<QFrame> m_popup;
    bool m_syncing = false;
};

#pragma once

#include "ZevizuZur/AnnotationColor.h"
#include "ZevizuZur/PaletteColor.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;

/// One round swatch of the palette: a 26-point button, checked while its colour is the one in force.
class PaletteSwatch : public QAbstractButton {
    Q_OBJECT
public:
    PaletteSwatch(PaletteColor color, bool selected, const QString& name, QWidget* parent = nullptr);

    PaletteColor paletteColor() const { return m_color; }
    bool isSelectedSwatch() const { return isChecked(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    PaletteColor m_color;
};

/// The eight palette colours in two rows of four, and a button below them for any other colour. It keeps no
/// state: the caller passes the colour in force and builds a new palette whenever that colour changes.
class ColorPalette : public QWidget {
    Q_OBJECT
public:
    ColorPalette(const AnnotationColor& selected, QHash<PaletteColor, QString> names, const QString& otherColor,
        const QString& label, double inset, std::function<void(const AnnotationColor&)> choose,
        std::function<void()> other, QWidget* parent = nullptr);

    const AnnotationColor selected;
    const QHash<PaletteColor, QString> names;
    const QString otherColor;
    const QString label;
    double inset() const { return m_inset; }
    void setInset(double inset);
    const std::function<void(const AnnotationColor&)> choose;
    const std::function<void()> other;

    /// Whether a swatch carries the selection mark for `selected`: its red, green and blue equal exactly and
    /// `selected` is fully opaque.
    static bool isSelected(PaletteColor color, const AnnotationColor& selected);
    /// The swatch's spoken name: its entry in `names`, else its raw value.
    static QString spokenName(PaletteColor color, const QHash<PaletteColor, QString>& names);

    const QList<PaletteSwatch*>& swatches() const { return m_swatches; }
    QWidget* swatchGroup() const { return m_group; }
    QPushButton* otherButton() const { return m_otherButton; }

private:
    double m_inset = 0;
    QWidget* m_group = nullptr;
    QList<PaletteSwatch*> m_swatches;
    QPushButton* m_otherButton = nullptr;
};

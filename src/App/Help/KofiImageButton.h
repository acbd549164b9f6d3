#pragma once

#include <QAbstractButton>

/// The tipping service's button: its cup and "Support me on Ko-fi" on a blue pill, `height` pixels high, as wide as
/// its words need in the interface language. The words are drawn, not part of an image, so they are translated;
/// the blue is a shade darker than the service's own so that the white words read at 4.5:1.
class KofiImageButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit KofiImageButton(int height, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont wordsFont() const;
    int m_height;
};

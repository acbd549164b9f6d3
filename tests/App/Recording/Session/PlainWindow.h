#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

/// A frameless window of the test's in one colour, shown at once.
class PlainWindow : public QWidget {
public:
    PlainWindow(QColor colour, QRect geometry)
        : m_colour(colour)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(geometry);
        show();
    }
    void paintIn(QColor colour)
    {
        m_colour = colour;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

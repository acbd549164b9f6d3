#pragma once

// What a part of the screen says, read with the app's own text recognition: for the tray menu and its submenus,
// which are popups that Qt leaves out of what the accessibility bus lists.

#include "Platform/Async/Run.h"
#include "RecognitionKit/TextRecognizer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace ScreenText {

/// How the recognizer is asked: menus read best in English alone and told their doubled size; a window with
/// paragraphs of interface text reads best in the default languages, told nothing of its size.
struct Reading {
    QStringList languages { QStringLiteral("en-US") };
    double scale = 2.0;
};

/// The lines of an image, top to bottom, as the app's own recognizer reads them (at twice the size: menu text is
/// small), with their frames in the image's pixels.
inline std::vector<TextLine> recognize(const QImage& image, const Reading& reading = {})
{
    // Kept for a look when asked for.
    if (const QString folder = qEnvironmentVariable("VANTORELLE_TEST_ARTIFACTS"); !folder.isEmpty())
        image.save(QStringLiteral("%1/menu-%2x%3.png").arg(folder).arg(image.width()).arg(image.height()));
    const QImage shot = image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TextRecognizer recognizer(reading.languages);
    std::vector<TextLine> lines = Async::waitFor(recognizer.recognizeLines(shot, reading.scale));
    std::sort(
        lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) { return a.frame.y() < b.frame.y(); });
    for (TextLine& line : lines)
        line.frame = QRectF(line.frame.topLeft() / 2, line.frame.size() / 2);
    return lines;
}

inline QStringList readImage(const QImage& image)
{
    QStringList out;
    for (const TextLine& line : recognize(image))
        out.append(line.text);
    return out;
}

inline QImage grab(const QRect& rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

inline QStringList readScreen(const QRect& rect)
{
    return readImage(grab(rect));
}

/// The lines of `rect` on screen, top to bottom, with their frames in root coordinates.
inline std::vector<TextLine> readLines(const QRect& rect, const Reading& reading = {})
{
    std::vector<TextLine> lines = recognize(grab(rect), reading);
    for (TextLine& line : lines)
        line.frame.translate(rect.topLeft());
    return lines;
}

/// Where the first line of `rect` on screen that holds `text` stands, in root coordinates.
inline std::optional<QRect> findLine(const QRect& rect, const QString& text)
{
    for (const TextLine& line : readLines(rect))
        if (line.text.contains(text, Qt::CaseInsensitive))
            return line.frame.toAlignedRect();
    return std::nullopt;
}

/// Where each of `titles` stands among `lines` (the first line holding it, after the one before); -1 when missing.
inline QList<int> positions(const QStringList& lines, const QStringList& titles)
{
    QList<int> found;
    int from = 0;
    for (const QString& title : titles) {
        int at = -1;
        for (int i = from; i < lines.size(); ++i) {
            if (lines[i].contains(title, Qt::CaseInsensitive)) {
                at = i;
                break;
            }
        }
        found.append(at);
        if (at >= 0)
            from = at + 1;
    }
    return found;
}

} // namespace ScreenText

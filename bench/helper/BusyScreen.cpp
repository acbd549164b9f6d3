// A busy desktop for the capture benchmarks: one window over the whole screen with text in several sizes and
// colours, gradients, shapes and a photo-like area of smooth noise with grain. The same pixels on every run.
//   busy-screen [text | photo]
// "text" shows a page of reading instead (an article with headings, paragraphs and a table of contents), "photo" a
// photograph over the whole screen.
// Prints "ready" once it is on screen; exits when standard input closes.
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

// Value noise of a few octaves, like the light and texture of a photograph.
QImage photoLikeImage(QSize size)
{
    // Lattice and grain both draw from this one seeded generator, so the picture depends on the
    // order of the draws: all lattice values first, then one grain value for each channel of each
    // pixel, row by row. Reordering the loops changes the pixels.
    QRandomGenerator random(20240501);
    const int grid = 9;
    std::vector<double> lattice(size_t(grid + 2) * (grid + 2) * 3);
    for (double& value : lattice)
        value = random.generateDouble();
    // Runs from 0 to 1 with zero slope at both ends, so neighbouring lattice cells meet without a
    // visible crease; plain linear weights would show the grid.
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    auto noise = [&](double x, double y, int channel) {
        // Truncation serves as floor here because the coordinates passed in are never negative.
        const int ix = int(x), iy = int(y);
        const double fx = smooth(x - ix), fy = smooth(y - iy);
        // Indices wrap at 11. The finest octave reaches coordinates just under 32, so its pattern
        // repeats almost three times across the picture instead of reading past the lattice.
        auto at = [&](int gx, int gy) {
            return lattice[(size_t(gy % (grid + 2)) * (grid + 2) + gx % (grid + 2)) * 3 + channel];
        };
        const double top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
        const double bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    };
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // RGB32 stores each pixel in 32 bits, which is what lets a scan line be written as QRgb
        // values.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                // The octaves weigh 0.6, 0.3 and 0.15 at frequencies 1, 4 and 16, so v stays below
                // 1.05 and v * 240 below 252.
                double v = 0, amplitude = 0.6, frequency = 1.0;
                for (int octave = 0; octave < 3; ++octave) {
                    v += amplitude
                        * noise(x * frequency * (grid - 1) / size.width() / 4,
                            y * frequency * (grid - 1) / size.height() / 4 + c * 0.0, c);
                    amplitude /= 2;
                    frequency *= 4;
                }
                // Grain adds -4 to 4. The brightest result is 251 + 4 = 255, while a dark pixel
                // can fall to -4 and needs the clamp.
                rgb[c] = std::clamp(int(v * 240) + int(random.bounded(9)) - 4, 0, 255);
            }
            line[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return image;
}

enum class Scene { busy, text, photo };

// A long article in a reading view: a table of contents on the left, headings and justified paragraphs of several
// sizes, links and a code block.
void paintTextPage(QPainter& p, QSize size)
{
    const int w = size.width(), h = size.height();
    p.fillRect(0, 0, w, h, QColor(255, 255, 255));
    p.fillRect(0, 0, w, 40, QColor(243, 244, 246));
    p.fillRect(0, 40, 300, h - 40, QColor(249, 250, 251));
    // Seeded anew on each call, so a repaint writes the same words again; a generator kept between
    // paints would change the page.
    QRandomGenerator random(11);
    const char* words[] = { "the", "screen", "of", "a", "window", "shows", "and", "every", "pixel", "is", "kept",
        "when", "users", "capture", "their", "display", "with", "text", "in", "many", "sizes", "colours", "image",
        "file", "clipboard", "history", "is", "searched", "by", "words", "that", "appear", "inside", "it" };
    const int wordCount = int(sizeof words / sizeof *words);
    // Needs a count of at least 1, since the first character is capitalised without a check. Each
    // call advances the shared generator, so an added or moved call changes all the text drawn
    // after it.
    const auto sentence = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QString::fromLatin1(words[random.bounded(wordCount)]) + QLatin1Char(' ');
        text[0] = text[0].toUpper();
        return text.trimmed() + QLatin1Char('.');
    };
    QFont ui(QStringLiteral("DejaVu Sans"));
    ui.setPixelSize(13);
    p.setFont(ui);
    p.setPen(QColor(75, 85, 99));
    for (int i = 0; i < 36; ++i)
        p.drawText(24, 70 + i * 26, QStringLiteral("%1. ").arg(i + 1) + sentence(3));
    p.drawText(20, 26, QStringLiteral("Reader  —  Documentation  —  Screen capture on the desktop"));
    int y = 90;
    // y is the next baseline. A section moves it down even when none of its lines fit, so the loop
    // ends at any height; the first takes 44 + 7 * 24 + 28 = 240 pixels, a later full one 230.
    for (int section = 0; y < h - 40; ++section) {
        QFont heading(QStringLiteral("DejaVu Serif"));
        heading.setPixelSize(section == 0 ? 30 : 22);
        heading.setBold(true);
        p.setFont(heading);
        p.setPen(QColor(17, 24, 39));
        p.drawText(360, y, sentence(4));
        y += section == 0 ? 44 : 34;
        // Sections 2, 5, 8 and so on are set in the monospaced font, as the code blocks.
        QFont body(section % 3 == 2 ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
        body.setPixelSize(section % 2 ? 15 : 16);
        p.setFont(body);
        for (int line = 0; line < 7 && y < h - 20; ++line, y += 24) {
            p.setPen(line == 3 ? QColor(37, 99, 235) : QColor(31, 41, 55));
            // Without a wrap flag each sentence stays on one line, and one that is too long is cut
            // at the rectangle's right edge, 60 pixels from the window's.
            p.drawText(QRect(360, y - 17, w - 420, 24), Qt::AlignLeft, sentence(12 + int(random.bounded(6))));
        }
        y += 28;
    }
}

// Paints the chosen scene afresh on each paint event, but computes the noise picture just once, in
// the constructor, so that painting only has to copy it.
class BusyScreen final : public QWidget {
public:
    explicit BusyScreen(Scene scene)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
        , m_scene(scene)
    {
        // The window manager is bypassed and will not place the window, so it takes the primary
        // screen's geometry itself. This has to come before the photo is made, whose size is read
        // from the widget: 768×540 on a 1920×1080 screen, unless the photo fills it.
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        m_photo = photoLikeImage(scene == Scene::photo ? size() : QSize(width() * 2 / 5, height() / 2));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_scene == Scene::photo)
            p.drawImage(QPoint(0, 0), m_photo);
        else if (m_scene == Scene::text)
            paintTextPage(p, size());
        else
            paintBusy(p);
        if (!m_announced) {
            m_announced = true;
            // Painting goes to a backing store that is sent to the screen after this event
            // returns, so announcing right here would be too early.
            QTimer::singleShot(300, this, [] {
                std::printf("ready\n");
                // Standard output is buffered when it is a pipe, and a waiting reader would not
                // see the line without the flush.
                std::fflush(stdout);
            });
        }
    }

private:
    void paintBusy(QPainter& p)
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(246, 246, 244));
        const int w = width(), h = height();

        // A menu bar and a side bar.
        p.fillRect(0, 0, w, 28, QColor(40, 44, 52));
        QFont ui(QStringLiteral("DejaVu Sans"));
        ui.setPixelSize(13);
        p.setFont(ui);
        p.setPen(QColor(220, 220, 220));
        const char* menus[] = { "File", "Edit", "View", "Go", "Tools", "Window", "Help" };
        for (int i = 0; i < 7; ++i)
            p.drawText(14 + i * 70, 19, QString::fromLatin1(menus[i]));
        p.fillRect(0, 28, 220, h - 28, QColor(232, 234, 238));

        // Text of several sizes and colours, as in a document and a code editor.
        QRandomGenerator random(7);
        // The count 18 is repeated as a number in both loops below and must follow any change to
        // this list.
        const char* words[] = { "capture", "screen", "window", "display", "pixel", "image", "record", "clipboard",
            "folder", "preview", "overlay", "selection", "scroll", "annotation", "shadow", "desktop", "text", "file" };
        int y = 50;
        // Every seventh line is a bold heading that takes 30 pixels, the others 19. All 48 end at
        // y = 1039, so a 1080-pixel screen shows them all and a lower one stops early.
        for (int line = 0; line < 48; ++line) {
            QFont font(line % 7 == 0 ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans Mono"));
            font.setPixelSize(line % 7 == 0 ? 22 : 13);
            font.setBold(line % 7 == 0);
            p.setFont(font);
            p.setPen(QColor::fromHsv(
                int(random.bounded(360)), 160 + int(random.bounded(90)), 60 + int(random.bounded(120))));
            QString text;
            const int count = 6 + int(random.bounded(8));
            for (int i = 0; i < count; ++i)
                text += QString::fromLatin1(words[random.bounded(18)]) + QLatin1Char(' ');
            p.drawText(240, y, text);
            y += line % 7 == 0 ? 30 : 19;
            if (y > h - 20)
                break;
        }
        for (int i = 0; i < 40; ++i) {
            p.setFont(ui);
            p.setPen(QColor(60, 60, 60));
            p.drawText(16, 52 + i * 24, QString::fromLatin1(words[i % 18]) + QStringLiteral(" %1").arg(i));
        }

        // Gradients and shapes.
        const QRect band(w * 3 / 5, 40, w * 2 / 5 - 20, h / 2 - 60);
        QLinearGradient linear(band.topLeft(), band.bottomRight());
        linear.setColorAt(0, QColor(255, 94, 58));
        linear.setColorAt(0.5, QColor(255, 210, 80));
        linear.setColorAt(1, QColor(60, 120, 255));
        p.fillRect(band, linear);
        // White fades to full transparency at the rim, so the linear gradient shows through the
        // circle.
        QRadialGradient radial(band.center(), band.height() / 2.0);
        radial.setColorAt(0, QColor(255, 255, 255, 200));
        radial.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(radial);
        p.setPen(Qt::NoPen);
        p.drawEllipse(band.center(), band.height() / 2, band.height() / 2);
        // Hues step by 30 from 0 to 330, translucent over the band. At 1920×1080 the squares span
        // x 1172 to 1821, inside the band's 1152 to 1900; their spacing does not shrink with the
        // screen.
        for (int i = 0; i < 12; ++i) {
            p.setBrush(QColor::fromHsv(i * 30, 200, 230, 160));
            p.drawRoundedRect(QRectF(w * 3 / 5 + 20 + i * 55, h / 2 - 110, 44, 44), 8, 8);
        }

        // The photograph.
        p.drawImage(QPoint(w * 3 / 5, h / 2), m_photo);
    }

    Scene m_scene;
    QImage m_photo;
    // Set by the first paint, so later repaints do not print "ready" again.
    bool m_announced = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // A missing or unknown argument gives the busy desktop.
    BusyScreen screen(name == QLatin1String("text") ? Scene::text
            : name == QLatin1String("photo")        ? Scene::photo
                                                    : Scene::busy);
    screen.show();
    // A closed pipe also counts as readable, and read then returns 0, which quits, as does an
    // error. Bytes that do arrive are read and dropped; left unread, they would keep the notifier
    // firing.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}

// A second X client for the capture-flow session tests: one window showing a sentence, black on white.
//   flow-text-window X Y WIDTH HEIGHT SENTENCE
// Prints the window id once the sentence is on screen; exits when standard input closes.
#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdio>

namespace {

class SentenceWindow final : public QWidget {
public:
    explicit SentenceWindow(QString sentence)
        : m_sentence(std::move(sentence))
    {
        setWindowTitle(QStringLiteral("Sentence"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, m_sentence);
        if (!m_announced) {
            m_announced = true;
            // Announced a little after the first paint, once the server has drawn it.
            QTimer::singleShot(200, this, [this] {
                std::printf("%llu\n", static_cast<unsigned long long>(winId()));
                std::fflush(stdout);
            });
        }
    }

private:
    QString m_sentence;
    bool m_announced = false;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc < 6)
        return 2;
    SentenceWindow window(QString::fromUtf8(argv[5]));
    window.setGeometry(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    window.show();
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}

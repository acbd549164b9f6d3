// A second program with a focused text field, as the paste keystroke's target. It prints "ready" once its field
// has the focus, "key <X modifier state>" for every V key press it gets, and "text <text>" when the text changes.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

namespace {

void pasteTargetSay(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class Field final : public QLineEdit {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_V)
            pasteTargetSay(QStringLiteral("key %1").arg(event->nativeModifiers()));
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Field field;
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) { pasteTargetSay(QStringLiteral("text ") + text); });
    field.resize(300, 40);
    field.show();
    field.activateWindow();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (field.hasFocus() && field.isActiveWindow()) {
            pasteTargetSay(QStringLiteral("ready"));
            poll.stop();
        } else {
            field.activateWindow();
        }
    });
    poll.start(20);
    return app.exec();
}

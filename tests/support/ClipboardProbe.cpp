// A separate X client that reads the clipboard, as another program would, or copies a text as another program does.
//   clipboard-probe text          prints the plain text
//   clipboard-probe formats       prints the offered MIME types, one per line
//   clipboard-probe read <mime>   prints the raw bytes of one type
//   clipboard-probe copy <text>   copies the text, prints "copied" once it owns the clipboard, and keeps serving it
//                                 until another program copies (or two minutes pass)
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

namespace {

int copy(QGuiApplication& app, const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (!clipboard->ownsClipboard())
        return 1;
    std::fputs("copied\n", stdout);
    std::fflush(stdout);
    // Losing the selection is not always announced: look as well.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&app, clipboard]() {
        if (!clipboard->ownsClipboard())
            app.quit();
    });
    poll.start(100);
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    if (args[0] == QLatin1String("copy") && args.size() > 1)
        return copy(app, args[1]);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime)
        return 1;
    QByteArray out;
    if (args[0] == QLatin1String("text")) {
        if (!mime->hasText())
            return 1;
        out = mime->text().toUtf8();
    } else if (args[0] == QLatin1String("formats")) {
        out = mime->formats().join(QLatin1Char('\n')).toUtf8();
    } else if (args[0] == QLatin1String("read") && args.size() > 1) {
        if (!mime->hasFormat(args[1]))
            return 1;
        out = mime->data(args[1]);
    } else {
        return 2;
    }
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
    return 0;
}

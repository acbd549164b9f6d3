// A separate X client that reads the clipboard, as another program would.
//   clipboard-probe text          prints the plain text
//   clipboard-probe formats       prints the offered MIME types, one per line
//   clipboard-probe read <mime>   prints the raw bytes of one type
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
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

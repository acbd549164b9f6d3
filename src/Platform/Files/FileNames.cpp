#include "Platform/Files/FileNames.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {

namespace {

constexpr char16_t escapeBase = 0xDC00;

/// The length of the valid UTF-8 sequence at `i`, or 0 when the byte there does not start one.
qsizetype sequenceAt(const QByteArray& bytes, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return uchar(bytes[k]); };
    const uchar lead = byte(i);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t lowest = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past Unicode are not UTF-8: their bytes are escaped one by one,
    // so that no escaped name can be mistaken for a valid one.
    if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

QByteArray encodeName(const QString& path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        const bool lowSurrogate = unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF;
        if (!lowSurrogate || (i > 0 && path.at(i - 1).isHighSurrogate()))
            continue;
        bytes += QStringView(path).mid(run, i - run).toUtf8();
        bytes += char(unit - escapeBase);
        run = i + 1;
    }
    bytes += QStringView(path).mid(run).toUtf8();
    return bytes;
}

QString decodeName(const QByteArray& name)
{
    QString text;
    text.reserve(name.size());
    qsizetype run = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        const qsizetype length = sequenceAt(name, i);
        if (length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(name.constData() + run, i - run);
        text += QChar(char16_t(escapeBase + uchar(name[i])));
        run = ++i;
    }
    text += QString::fromUtf8(name.constData() + run, name.size() - run);
    return text;
}

QString localPath(const QUrl& url)
{
    QString plain = url.toLocalFile();
    if (!plain.contains(QChar::ReplacementCharacter))
        return plain;
    // QUrl decodes a percent-encoded byte that is not UTF-8 to U+FFFD; its fully encoded path keeps the byte.
    const QString host = url.host();
    const QString path = decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    return host.isEmpty() ? path : QStringLiteral("//") + host + path;
}

QUrl fileUrl(const QString& path)
{
    const QByteArray native = encodeName(path);
    if (QString::fromUtf8(native) == path)
        return QUrl::fromLocalFile(path);
    // Percent-encoded as bytes, so a byte that is not UTF-8 stays itself; the characters Qt leaves in a path stay as
    // they are, so the URL reads as Qt's own would.
    const QByteArray encoded = native.toPercentEncoding("/!$&'()*+,;=:@[]~");
    return QUrl::fromEncoded(
        (QDir::isAbsolutePath(path) ? QByteArrayLiteral("file://") : QByteArrayLiteral("file:")) + encoded,
        QUrl::StrictMode);
}

QString currentDirectory()
{
    QByteArray buffer(4096, Qt::Uninitialized);
    while (::getcwd(buffer.data(), size_t(buffer.size())) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1 << 20))
            return QDir::currentPath();
        buffer.resize(buffer.size() * 2);
    }
    return decodeName(QByteArray(buffer.constData()));
}

QString canonicalPath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    char* resolved = ::realpath(encodeName(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = decodeName(QByteArray(resolved));
    ::free(resolved);
    return result;
}

bool exists(const QString& path)
{
    struct stat info { };
    return !path.isEmpty() && ::stat(encodeName(path).constData(), &info) == 0;
}

} // namespace Files

// Files handed to the app from outside: FIFOs, folders, links, huge images, HEIC, names that hold line feeds.
#include "App/Capture/CaptureOpener.h"
#include "App/Shell/DiagnosticsModel.h"
#include "App/Shell/SingleInstance.h"
#include "Platform/ImageIO/ImageWriter.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/// A PNG of a few dozen bytes whose header claims `width` × `height` pixels.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out(4, '\0');
        qToBigEndian(quint32(data.size()), out.data());
        QByteArray crc(4, '\0');
        qToBigEndian(crc32(type + data), crc.data());
        return out + type + data + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // An empty deflate stream as its only data: decoding would need gigabytes before finding it short.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
        + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
}

class CaptureOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(files.path()); }

    QString path(const QString& name) const { return files.path() + "/" + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray encoded(const QString& type, QSize size) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return ImageIO::writeImage(image, type, {}).value_or(QByteArray());
    }
    QStringList logLines() const
    {
        QFile file(support.path() + "/Diagnostics/diagnostics.log");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        lines.removeAll(QString());
        return lines;
    }
    int linesContaining(const QString& text) const { return logLines().filter(text).size(); }
    bool settled() const { return opener.pendingFiles() == 0; }

    QTemporaryDir support;
    QTemporaryDir files;
    Pasteboard::FakePasteboard pasteboard;
    DiagnosticsModel diagnostics { pasteboard, [this]() { return support.path(); } };
    QList<QPair<QUrl, QSize>> images;
    QList<QUrl> videos;
    CaptureOpener opener { [this](const QUrl& url, const QImage& image) { images.append({ url, image.size() }); },
        [this](const QUrl& url) { videos.append(url); }, {}, diagnostics };
};

} // namespace

TEST_F(CaptureOpenerTest, AFifoHandedOverIsRefusedWhileASecondHandOverIsStillAnswered)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("x.png")).constData(), 0600), 0);
    write("shot.png", encoded(ImageIO::pngType, QSize(32, 24)));
    SingleInstance running(TestEnvironment::root() + "/runtime/opener-test/instance");
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::filesReceived, &opener, [this](const QStringList& urls) {
        QList<QUrl> list;
        for (const QString& u : urls)
            list.append(QUrl(u));
        opener.open(list);
    });
    auto handOver = [&](const QString& name) {
        auto later = QtConcurrent::run([socket = running.socketPath(), file = url(name).toString()]() {
            return SingleInstance(socket).handOverToRunningInstance({ file });
        });
        while (!later.isFinished())
            TestEnvironment::processEvents(5);
        return later.result();
    };
    EXPECT_EQ(handOver("x.png"), SingleInstance::HandOver::handedOver);
    EXPECT_EQ(handOver("shot.png"), SingleInstance::HandOver::handedOver);
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return images.size() == 1; }));
    EXPECT_EQ(images.first(), qMakePair(url("shot.png"), QSize(32, 24)));
    EXPECT_TRUE(TestEnvironment::waitUntil([&]() { return settled(); }));
    EXPECT_EQ(linesContaining("Couldn't open x.png: not a regular file"), 1);
}

TEST_F(CaptureOpenerTest, OnlyRegularFilesOpenAndEachRefusalIsOneLogLine)
{
    write("shot.png", encoded(ImageIO::pngType, QSize(40, 30)));
    write("photo.HEIC", encoded(ImageIO::heicType, QSize(64, 48)));
    write("clip.mp4", "not decoded here");
    write("huge.png", pngClaiming(60000, 60000));
    write("junk.jpg", "not a jpeg");
    QDir().mkpath(path("folder.png"));
    QFile::link(path("shot.png"), path("link.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.mp4")).constData(), 0600), 0);

    opener.open({ url("missing.png"), url("folder.png"), url("link.png"), url("huge.png"), url("junk.jpg"),
        url("pipe.mp4"), url("shot.png"), url("photo.HEIC"), url("clip.mp4") });
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return settled(); }));
    // Opened in the order asked, HEIC included.
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0], qMakePair(url("shot.png"), QSize(40, 30)));
    EXPECT_EQ(images[1], qMakePair(url("photo.HEIC"), QSize(64, 48)));
    EXPECT_EQ(videos, QList<QUrl> { url("clip.mp4") });
    for (const char* refused : { "missing.png: No such file or directory", "folder.png: Is a directory",
             "link.png: a symbolic link", "huge.png: not a PNG, JPEG or HEIC image", "junk.jpg: not a PNG",
             "pipe.mp4: not a regular file" })
        EXPECT_EQ(linesContaining(QStringLiteral("Couldn't open ") + refused), 1) << refused;
    EXPECT_EQ(linesContaining("Couldn't open"), 6);
}

TEST_F(CaptureOpenerTest, ANameWithALineFeedGivesOneEscapedLogLine)
{
    opener.open({ url("a\nforged line.png"), QUrl::fromLocalFile(path("b.png\nASKED.png")) });
    ASSERT_TRUE(TestEnvironment::waitUntil([&]() { return settled(); }));
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter("Couldn't open a\\nforged line.png: No such file or directory").size(), 1);
    EXPECT_EQ(lines.filter("Asked to open an image (.png)").size(), 2);
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QRegularExpression("^\\d{1,2}:\\d{2}:\\d{2}"))) << line.toStdString();
}

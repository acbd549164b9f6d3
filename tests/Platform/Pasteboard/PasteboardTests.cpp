#include "Platform/Pasteboard/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

TEST(SystemPasteboard, TextWrittenIsReadByAnotherXClient)
{
    Pasteboard::SystemPasteboard pasteboard;
    const QString text = QStringLiteral("Vantorelle 0.1 — diagnostica àèìòù\nline two");
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeString(text));
    EXPECT_EQ(QString::fromUtf8(TestEnvironment::runClipboardProbe({ "text" })), text);
    EXPECT_EQ(pasteboard.readString(), text);
    EXPECT_GT(pasteboard.changeCount(), 0);
}

TEST(SystemPasteboard, AnItemOfSeveralRepresentationsIsReadByAnotherXClient)
{
    Pasteboard::SystemPasteboard pasteboard;
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 128));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));

    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeItem(
        { { Pasteboard::pngType, png }, { Pasteboard::ownWriteMarkerType, QByteArray("com.zelvix.vantorelle") } }));
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ "read", "image/png" }), png);
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ "read", "application/x-org.nspasteboard.source" }),
        QByteArray("com.zelvix.vantorelle"));
    EXPECT_EQ(pasteboard.readData(Pasteboard::pngType), png);

    ASSERT_TRUE(pasteboard.writeItem({ { Pasteboard::fileURLType, QByteArray("file:///tmp/a%20b.mp4") },
        { Pasteboard::plainTextType, QByteArray("a b.mp4") } }));
    EXPECT_EQ(
        TestEnvironment::runClipboardProbe({ "read", "text/uri-list" }).trimmed(), QByteArray("file:///tmp/a%20b.mp4"));
    EXPECT_EQ(TestEnvironment::runClipboardProbe({ "text" }), QByteArray("a b.mp4"));
}

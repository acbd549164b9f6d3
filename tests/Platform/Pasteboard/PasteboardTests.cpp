#include "Platform/Pasteboard/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(SystemPasteboard, TextWrittenIsReadByAnotherXClient)
{
    Pasteboard::SystemPasteboard pasteboard;
    const QString text = QStringLiteral("Vantorelle 0.1 — diagnostica àèìòù\nline two");
    pasteboard.clearContents();
    ASSERT_TRUE(pasteboard.writeString(text));
    EXPECT_EQ(QString::fromUtf8(TestEnvironment::runClipboardProbe({"text"})), text);
    EXPECT_EQ(pasteboard.readString(), text);
    EXPECT_GT(pasteboard.changeCount(), 0);
}

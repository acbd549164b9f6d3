/*
 * Checks the translation between X11 target names and pasteboard types, and between URI lists and
 * items, on literal values with no clipboard involved.
 */
#include "Platform/Pasteboard/TargetTable.h"

#include <gtest/gtest.h>

using namespace Pasteboard::TargetTable;

TEST(TargetTable, OffersEachTypeOnceAndOneImageOfThePreferredFormat)
{
    const Plan plan = Pasteboard::TargetTable::plan({ "TARGETS", "image/tiff", "image/jpeg", "image/png", "UTF8_STRING",
        "text/plain;charset=utf-8", "text/plain", "text/html", "application/x-org.nspasteboard.source",
        "org.nspasteboard.ConcealedType", "text/uri-list", "x-kde-passwordManagerHint", "application/x-unknown" });
    // Thirteen targets give five types: PNG is taken though TIFF and JPEG come before it, the
    // three plain text targets become one, and the URI list and password hint only set flags.
    EXPECT_EQ(plan.types,
        (QList<Plan::Entry> { { QStringLiteral("public.png"), "image/png" },
            { QStringLiteral("public.utf8-plain-text"), "UTF8_STRING" }, { QStringLiteral("public.html"), "text/html" },
            { QStringLiteral("org.nspasteboard.source"), "application/x-org.nspasteboard.source" },
            { QStringLiteral("org.nspasteboard.ConcealedType"), "org.nspasteboard.ConcealedType" } }));
    EXPECT_TRUE(plan.hasURIList);
    EXPECT_TRUE(plan.hasPasswordHint);
    EXPECT_EQ(Pasteboard::TargetTable::plan({ "image/gif", "image/heic" }).types,
        (QList<Plan::Entry> { { QStringLiteral("public.heic"), "image/heic" } }));
}

TEST(TargetTable, SplitsAURIListIntoFileAndLinkItems)
{
    // Lines may end with CRLF or LF; comments, blank lines and lines without a URI give no item.
    EXPECT_EQ(uriListItems("# copied\r\nfile:///tmp/a%20b.txt\r\n\r\nhttps://example.org/x\nno uri here\nfile:///c\n"),
        (QList<URIItem> { { QStringLiteral("public.file-url"), "file:///tmp/a%20b.txt" },
            { QStringLiteral("public.url"), "https://example.org/x" },
            { QStringLiteral("public.file-url"), "file:///c" } }));
    EXPECT_EQ(uriList({ "file:///a", "file:///b" }), "file:///a\r\nfile:///b\r\n");
    // Here LF separates the lines and none follows the last, while `uriList` ends each line with
    // CRLF.
    EXPECT_EQ(gnomeCopiedFiles({ "file:///a", "file:///b" }), "copy\nfile:///a\nfile:///b");
    EXPECT_TRUE(isSecretHint("secret\n"));
    EXPECT_FALSE(isSecretHint("accepted"));
}

// The texts of history rows: titles, app names from desktop entries, relative times, numbers, click choices.
#include "App/Clipboard/HistoryRowText.h"
#include "App/Menu/ClipboardMenu.h"

#include "ClipboardKit/ClipboardEntry.h"
#include "CoreKit/AppInfo.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QLocale>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace HistoryRowText;

namespace {

// Builds an entry with only kind and text set. Plain text is the default kind, and the rich text
// case passes its own to reach a different fallback title.
ClipboardEntry textEntry(const QString& text, ClipboardKind kind = ClipboardKind::text)
{
    ClipboardEntry entry;
    entry.kind = kind;
    entry.text = text;
    return entry;
}

// An empty path still appends an item, but one without a file. So { "", "/home/me/one.txt" } gives
// two items of which only the second names a file, which lets the title cases cover items that
// have lost theirs.
ClipboardEntry filesEntry(const QStringList& paths)
{
    ClipboardEntry entry;
    entry.kind = ClipboardKind::files;
    for (const QString& path : paths) {
        ClipboardItem item;
        if (!path.isEmpty())
            item.file = ClipboardFile { {}, path, std::nullopt, std::nullopt };
        entry.items.append(item);
    }
    return entry;
}

// Writes into the user's writable data folder, so both callers run TestEnvironment::isolate()
// first. The file is closed when the function returns, which puts the contents on disk before the
// next lookup. A failed ASSERT_TRUE here leaves only this helper; the calling test goes on.
void writeDesktopEntry(const QString& id, const QByteArray& contents)
{
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile file(folder + u'/' + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(ClipboardMenuTitle, titlesOfEveryKind)
{
    const QString sixty(60, u'x');
    const QString fifty(50, u'y');
    struct Case {
        ClipboardEntry entry;
        int maxLength;
        QString expected;
    };
    ClipboardEntry sized;
    sized.kind = ClipboardKind::image;
    sized.pixelWidth = 1920;
    sized.pixelHeight = 1080;
    // The height is left unset, so the size is incomplete and the expected title is plain "Image"
    // rather than one with half a size.
    ClipboardEntry unsized;
    unsized.kind = ClipboardKind::image;
    unsized.pixelWidth = 1920;
    // Text titles come from the first line that isn't blank, trimmed and with inner runs of spaces
    // collapsed; with nothing left, the kind's name stands in. The cut applies only above the
    // limit: 60 characters become 50 and an ellipsis, while exactly 50 stay whole. For files, the
    // number after the plus counts the further files, so three give "+2", and an item without a
    // file isn't counted.
    const Case cases[] = {
        { textEntry(QStringLiteral("\n \t\n  Hello    world  \nsecond")), 50, QStringLiteral("Hello world") },
        { textEntry(QStringLiteral("\r\n\u2028a\u2029b")), 50, QStringLiteral("a") },
        { textEntry(sixty), 50, QString(50, u'x') + QStringLiteral("…") },
        { textEntry(fifty), 50, fifty },
        { textEntry(QStringLiteral("   \n\t ")), 50, QStringLiteral("Text") },
        { textEntry(QStringLiteral(" \n "), ClipboardKind::richText), 50, QStringLiteral("Formatted text") },
        // A character of several code points is never cut in half.
        { textEntry(QStringLiteral("ab👍🏽c")), 3, QStringLiteral("ab👍🏽…") },
        { sized, 50, QStringLiteral("Image 1920 × 1080") },
        { unsized, 50, QStringLiteral("Image") },
        { filesEntry({ "/tmp/a.pdf", "/tmp/b.pdf", "/tmp/c.pdf" }), 50, QStringLiteral("a.pdf +2") },
        { filesEntry({ "", "/home/me/one.txt" }), 50, QStringLiteral("one.txt") },
        { filesEntry({ "" }), 50, QStringLiteral("Files") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryRowText::menuTitle(c.entry, c.maxLength), c.expected) << c.entry.text.toStdString();
}

TEST(ClipboardMenuTitle, menuIconFitting)
{
    // Never enlarged, centred on the 32 × 20 canvas, rounded to whole points.
    EXPECT_EQ(ClipboardMenu::fittedRect(QSizeF(256, 128), QSizeF(32, 20)), QRect(0, 2, 32, 16));
    // A 10 × 10 picture keeps its size; the free space is halved on both axes: (32 - 10) / 2 = 11
    // and (20 - 10) / 2 = 5.
    EXPECT_EQ(ClipboardMenu::fittedRect(QSizeF(10, 10), QSizeF(32, 20)), QRect(11, 5, 10, 10));
    // The second argument limits the picture, not the canvas: 64 × 64 shrinks to 16 × 16 and is
    // still centred on 32 × 20, at (8, 2).
    EXPECT_EQ(ClipboardMenu::fittedRect(QSizeF(64, 64), QSizeF(16, 16)), QRect(8, 2, 16, 16));
    // A side of zero has no ratio to scale by, and the result is a null rectangle.
    EXPECT_EQ(ClipboardMenu::fittedRect(QSizeF(0, 64), QSizeF(16, 16)), QRect());
}

TEST(ClipboardMenuTitle, menuIconDrawsTheThumbnailOrTheKindsSymbolAtTheScreensScale)
{
    ClipboardEntry text;
    text.kind = ClipboardKind::text;
    ClipboardEntry image;
    image.kind = ClipboardKind::image;
    // Twice as wide as the canvas, so it is halved to 32 × 16 and leaves 2 points free above and
    // below.
    QImage thumbnail(64, 32, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::red);

    // The opaque part of a drawing, in device pixels.
    const auto inked = [](const QPixmap& pixmap) {
        const QImage drawn = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // Starts as a null rectangle; uniting it with the first opaque pixel gives that pixel, and
        // later ones stretch it to the bounding box. If nothing is opaque it stays empty, which
        // the symbol check below relies on.
        QRect box;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qAlpha(drawn.pixel(x, y)) > 128)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    // At scale 2 the same 32 × 20 points must come back as 64 × 40 device pixels, with the red
    // from (0, 4) and 64 × 32 in size. A pixmap merely drawn at scale 1 would fail the size check.
    for (const qreal scale : { 1.0, 2.0 }) {
        SCOPED_TRACE(scale);
        const QPixmap red = ClipboardMenu::menuIcon(image, &thumbnail, nullptr).pixmap(QSize(32, 20), scale);
        EXPECT_EQ(red.size(), QSize(32, 20) * scale);
        EXPECT_EQ(inked(red), QRect(QPoint(0, 2) * scale, QSize(32, 16) * scale)); // fitted, never enlarged
        EXPECT_EQ(red.toImage().pixelColor(QPoint(16, 10) * scale), QColor(Qt::red));
        // Without a thumbnail, the kind's symbol in the middle 16 points.
        const QPixmap symbol = ClipboardMenu::menuIcon(text, nullptr, nullptr).pixmap(QSize(32, 20), scale);
        EXPECT_TRUE(QRect(QPoint(8, 2) * scale, QSize(16, 16) * scale).contains(inked(symbol)));
        EXPECT_FALSE(inked(symbol).isEmpty());
    }
}

TEST(HistoryRowText, sourceAppNameFromDesktopEntries)
{
    TestEnvironment::isolate();
    // The cache outlives a single test, so names remembered earlier are dropped first.
    clearAppNameCache();
    // The action group has a Name of its own; the expected "Editor" shows that only the main
    // group's keys count.
    writeDesktopEntry(QStringLiteral("org.example.Editor"),
        "# comment\n[Desktop Entry]\nType=Application\nName=Editor\nName[it]=Redattore\n\n[Desktop Action new]\n"
        "Name=New window\n");
    // The ".app" ending is taken off the name that is shown.
    writeDesktopEntry(QStringLiteral("org.example.Old"), "[Desktop Entry]\nName=Old Browser.app\n");
    // The valid Name comes before the bad line, yet no name is expected: one malformed line
    // rejects the whole entry.
    writeDesktopEntry(QStringLiteral("org.example.Broken"), "[Desktop Entry]\nName=Broken\nthis line is no key\n");
    writeDesktopEntry(QStringLiteral("org.example.NoGroup"), "Name=Loose\n");
    // These bytes are not valid UTF-8, so the entry yields no name instead of one with replacement
    // characters.
    writeDesktopEntry(QStringLiteral("org.example.Binary"), QByteArray("[Desktop Entry]\nName=\xff\xfe\n"));

    auto from = [](const QString& id) {
        ClipboardEntry entry;
        entry.sourceBundleID = id;
        return entry;
    };
    EXPECT_EQ(sourceAppName(from(QStringLiteral("org.example.Editor"))), QStringLiteral("Editor"));
    EXPECT_EQ(sourceAppName(from(QStringLiteral("org.example.Old"))), QStringLiteral("Old Browser"));
    // The id with "../" would lead back to the existing Editor entry if it were simply joined to
    // the folder, so it must be refused as an id. "Gone" has no entry at all, and the last id is
    // empty.
    for (const char* missing : { "org.example.Broken", "org.example.NoGroup", "org.example.Binary",
             "org.example.Gone", "../applications/org.example.Editor", "" })
        EXPECT_EQ(sourceAppName(from(QString::fromUtf8(missing))), std::nullopt) << missing;
    EXPECT_EQ(sourceAppName(ClipboardEntry()), std::nullopt);

    // The id still points to a readable entry, but the flag takes precedence and the app's own
    // display name is returned.
    ClipboardEntry own = from(QStringLiteral("org.example.Editor"));
    own.isFromVantorelle = true;
    EXPECT_EQ(sourceAppName(own), AppInfo::displayName());

    // The interface language picks the localized name.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("it_IT")));
    const auto restore = qScopeGuard([&]() { QLocale::setDefault(before); });
    EXPECT_EQ(sourceAppName(from(QStringLiteral("org.example.Editor"))), QStringLiteral("Redattore"));
}

TEST(HistoryRowText, cachedNamesAreLookedUpOncePerSource)
{
    TestEnvironment::isolate();
    clearAppNameCache();
    ClipboardEntry entry;
    entry.sourceBundleID = QStringLiteral("org.example.Later");
    // This first lookup is what puts the miss in the cache; without it the later cached call would
    // find the new entry.
    EXPECT_EQ(cachedSourceAppName(entry), std::nullopt);
    writeDesktopEntry(QStringLiteral("org.example.Later"), "[Desktop Entry]\nName=Later\n");
    // The miss is remembered; the uncached lookup sees the new entry.
    EXPECT_EQ(cachedSourceAppName(entry), std::nullopt);
    EXPECT_EQ(sourceAppName(entry), QStringLiteral("Later"));
    clearAppNameCache();
    EXPECT_EQ(cachedSourceAppName(entry), QStringLiteral("Later"));
}

TEST(HistoryRowText, relativeTimesAndDetail)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const auto restore = qScopeGuard([&]() { QLocale::setDefault(before); });
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(relativeTime(now.addSecs(-5), now), QStringLiteral("5 seconds ago"));
    // 190 seconds: the 10 left over don't change the 3 minutes. Likewise 15 days below are 2
    // weeks.
    EXPECT_EQ(relativeTime(now.addSecs(-3 * 60 - 10), now), QStringLiteral("3 minutes ago"));
    EXPECT_EQ(relativeTime(now.addSecs(-2 * 3600), now), QStringLiteral("2 hours ago"));
    EXPECT_EQ(relativeTime(now.addDays(-1), now), QStringLiteral("yesterday"));
    EXPECT_EQ(relativeTime(now.addDays(-15), now), QStringLiteral("2 weeks ago"));
    // From 10 March back to 10 February is 28 days, which is also four whole weeks; the calendar
    // month is preferred.
    EXPECT_EQ(relativeTime(now.addMonths(-1), now), QStringLiteral("last month"));
    EXPECT_EQ(relativeTime(now.addYears(-3), now), QStringLiteral("3 years ago"));

    // No source is set, so the detail is the time alone, with no separator in front of it.
    ClipboardEntry entry;
    entry.lastCopied = ClipboardDate::fromDateTime(now.addSecs(-120));
    EXPECT_EQ(rowDetail(entry, now), QStringLiteral("2 minutes ago"));
    entry.isFromVantorelle = true;
    EXPECT_EQ(rowDetail(entry, now), AppInfo::displayName() + QStringLiteral(" · 2 minutes ago"));
}

TEST(HistoryRowText, clickModifiersAndNumbers)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        HistoryChoice choice;
    };
    // Without Alt, the modifiers tried here leave the choice at paste. Alt alone copies, Control
    // added to it makes no difference, and Shift added to it pastes plain text.
    const Case cases[] = {
        { Qt::NoModifier, HistoryChoice::paste },
        { Qt::ShiftModifier, HistoryChoice::paste },
        { Qt::ControlModifier, HistoryChoice::paste },
        { Qt::MetaModifier, HistoryChoice::paste },
        { Qt::AltModifier, HistoryChoice::copy },
        { Qt::AltModifier | Qt::ControlModifier, HistoryChoice::copy },
        { Qt::AltModifier | Qt::ShiftModifier, HistoryChoice::pastePlainText },
    };
    for (const Case& c : cases)
        EXPECT_EQ(clickChoice(c.modifiers), c.choice) << int(c.modifiers);
    // The argument is a row index from zero, so 0 to 8 map to the digits 1 to 9. From index 9
    // there is no single digit left and the text is empty.
    EXPECT_EQ(numberText(0), QStringLiteral("Ctrl+1"));
    EXPECT_EQ(numberText(8), QStringLiteral("Ctrl+9"));
    EXPECT_EQ(numberText(9), QString());
}

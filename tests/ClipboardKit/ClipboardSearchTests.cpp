/*
 * Checks how a clipboard query is split into words and folded, how entries are matched against it,
 * and how the index caches folded text. Most tests go through the local search helper, which wraps
 * the query in a ClipboardSearch, hands it to a ClipboardSearchIndex and blocks until the
 * asynchronous answer arrives. A result carries a Match telling whether the entry's own text
 * sufficed, recognized text was needed, or the query was blank. Tests about caching keep one index
 * across several calls, because its state between calls is what they measure.
 */
#include "ClipboardKit/ClipboardSearch.h"
#include "ClipboardTestSupport.h"

#include <gtest/gtest.h>

using Match = ClipboardSearch::Match;
using ClipboardTest::textEntry;

namespace {

ClipboardEntry entryOf(ClipboardKind kind, const QString& text, std::optional<QString> recognized = std::nullopt)
{
    ClipboardEntry entry = textEntry(text);
    entry.kind = kind;
    entry.recognizedText = std::move(recognized);
    return entry;
}

QList<ClipboardSearchResult> search(ClipboardSearchIndex& index, const QString& query,
    const QList<ClipboardEntry>& entries, ClipboardFilter filter = ClipboardFilter::all)
{
    return Async::waitFor(index.search(ClipboardSearch(query), entries, filter));
}

// Runs one query against one text entry in a fresh index, so no folded text from an earlier case
// can answer. A nullopt return means the entry was not found, which differs from
// Match::everything, the answer to a blank query.
std::optional<Match> matchOf(const QString& query, const QString& text, std::optional<QString> recognized = {})
{
    ClipboardSearchIndex index;
    const auto results = search(index, query, { entryOf(ClipboardKind::text, text, std::move(recognized)) });
    return results.isEmpty() ? std::nullopt : std::optional<Match>(results.first().match);
}

} // namespace

TEST(ClipboardSearch, FoldsWidthMarksAndCaseWithoutALocale)
{
    struct Case {
        const char16_t* query;
        const char16_t* text;
        const char16_t* recognized;
        std::optional<Match> match;
    };
    // Every query word must be found, but words may be spread over both texts: "tea cafe" takes
    // "tea" from the text and "cafe" from the recognized text, and is then reported as
    // recognizedText. "cafe tea" fails because "cafe" is in neither. Word order is free, so "b a"
    // finds "a b". A lone combining accent is not white space, so it is reported as a text match
    // and not as everything.
    const Case cases[] = {
        { u"cafe", u"CAFÉ", nullptr, Match::text },
        { u"café", u"cafe\u0301", nullptr, Match::text },
        { u"ｃａｆｅ", u"Cafe", nullptr, Match::text },
        { u"ｶ", u"\u30AB", nullptr, Match::text }, // half-width katakana to its plain form
        { u"istanbul", u"İSTANBUL", nullptr, Match::text },
        { u"σοφος", u"ΣΟΦΟΣ", nullptr, Match::text },
        { u"strasse", u"Straße", nullptr, Match::text }, // full folding, not one unit for one
        { u"citta perche", u"Città, perché", nullptr, Match::text },
        { u"cafe\u00A0bar", u"bar, cafe", nullptr, Match::text },
        { u"\u0301", u"x", nullptr, Match::text },
        { u"cafe", u"tea", u"CAFE", Match::recognizedText },
        { u"tea cafe", u"tea", u"CAFE", Match::recognizedText },
        { u"cafe", u"tea", nullptr, std::nullopt },
        { u"cafe tea", u"tea", u"milk", std::nullopt },
        { u"  ", u"anything", nullptr, Match::everything },
        { u"b a", u"a b", nullptr, Match::text },
        { u"abab", u"xababx", nullptr, Match::text },
        { u"😀", u"a😀b", nullptr, Match::text },
    };
    for (const Case& c : cases) {
        const QString query = QString::fromUtf16(c.query);
        std::optional<QString> recognized;
        // A null pointer in the table leaves the optional unset, meaning no recognized text at all
        // rather than an empty one.
        if (c.recognized)
            recognized = QString::fromUtf16(c.recognized);
        EXPECT_EQ(matchOf(query, QString::fromUtf16(c.text), recognized), c.match) << query.toStdString();
    }
}

TEST(ClipboardSearch, SplitsAtEveryUnicodeWhiteSpaceAndKeepsWordsAsTyped)
{
    // The separators here are a tab, an ideographic space, a line separator, a next-line control
    // and a no-break space. The leading space and the two trailing ones must not produce empty
    // words, so exactly five remain.
    const ClipboardSearch parsed(QString::fromUtf16(u" Café\tBAR\u3000x\u2028y\u0085z\u00A0 "));
    EXPECT_EQ(parsed.words(), (QList<QString> { QString::fromUtf16(u"Café"), "BAR", "x", "y", "z" }));
    // Only the folded copy loses case and accent; words() above still holds the spelling that was
    // typed.
    EXPECT_EQ(parsed.foldedWords().first(), QByteArray("cafe"));
    EXPECT_TRUE(ClipboardSearch(QString::fromUtf16(u" \n\u2003")).isEmpty());
    // Zero-width space and the joiner are no white space: the query is one word.
    EXPECT_EQ(ClipboardSearch(QString::fromUtf16(u"a\u200Bb")).words().size(), 1);
}

TEST(ClipboardSearch, FiltersKeepTheGivenOrder)
{
    ClipboardSearchIndex index;
    // The third entry holds "invoice-2024.pdf", so words must be found inside a longer run of
    // characters and not only between spaces.
    const QList<ClipboardEntry> entries = {
        entryOf(ClipboardKind::image, "shot", QStringLiteral("Invoice 2024")),
        entryOf(ClipboardKind::text, "invoice 2024 plain"),
        entryOf(ClipboardKind::files, "invoice-2024.pdf"),
        entryOf(ClipboardKind::richText, "Invoice from 2024"),
        entryOf(ClipboardKind::text, "unrelated"),
    };
    const auto ids = [](const QList<ClipboardSearchResult>& results) {
        QList<QUuid> out;
        for (const auto& r : results)
            out.append(r.id());
        return out;
    };
    // The words are given in the opposite order to the texts, and the results still come back in
    // list order, not ranked by kind of match.
    const auto all = search(index, "2024 invoice", entries);
    EXPECT_EQ(ids(all), (QList<QUuid> { entries[0].id, entries[1].id, entries[2].id, entries[3].id }));
    EXPECT_EQ(all[0].match, Match::recognizedText);
    EXPECT_EQ(all[1].match, Match::text);
    // The text filter lets both plain and rich text through, hence entries 1 and 3.
    EXPECT_EQ(ids(search(index, "invoice", entries, ClipboardFilter::text)),
        (QList<QUuid> { entries[1].id, entries[3].id }));
    EXPECT_EQ(ids(search(index, "invoice", entries, ClipboardFilter::images)), (QList<QUuid> { entries[0].id }));
    // The image's recognized text holds both words, so only the filter can keep it out.
    EXPECT_TRUE(search(index, "invoice 2024", { entries[0] }, ClipboardFilter::files).isEmpty());
    // A blank query matches everything but does not bypass the filter: the one files entry is what
    // first() reads here.
    EXPECT_EQ(search(index, "  ", entries, ClipboardFilter::files).first().match, Match::everything);
    // What an opening shows without searching is what the empty search gives, for every filter.
    for (const ClipboardFilter filter : ClipboardFilter::allCases())
        EXPECT_EQ(ClipboardSearchIndex::everyEntry(entries, filter), search(index, "", entries, filter));
}

TEST(ClipboardSearch, RefoldsWhenTextIsRecognizedOrContentChanges)
{
    // The same index serves all four searches, so each later one meets whatever the earlier ones
    // cached for this id.
    ClipboardSearchIndex index;
    ClipboardEntry image = entryOf(ClipboardKind::image, "Image");
    EXPECT_TRUE(search(index, "receipt", { image }).isEmpty());

    image.recognizedText = QStringLiteral("RECEIPT no. 7");
    const auto found = search(index, "receipt", { image });
    // Stops the test here if nothing was found, since first() may not be called on an empty list.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().match, Match::recognizedText);

    // Same id, new content: the old folded text must not answer.
    image.text = QStringLiteral("changed");
    image.contentHash = QString(64, QLatin1Char('b'));
    // The optional now holds an empty string instead of being unset, so recognized text is present
    // but has nothing to match.
    image.recognizedText = QString();
    EXPECT_TRUE(search(index, "receipt", { image }).isEmpty());
    EXPECT_EQ(search(index, "changed", { image }).size(), 1);
}

TEST(ClipboardSearch, PrunesTheCacheOnlyWhenItHoldsMoreThanGiven)
{
    ClipboardSearchIndex index;
    const ClipboardEntry a = textEntry("a"), b = textEntry("b"), c = textEntry("c");
    Async::waitFor(index.refresh({ a, b }));
    // Two entries are cached and two are given, so nothing is pruned and c makes three. Comparing
    // after c was added would be 3 against 2 and would drop b.
    Async::waitFor(index.refresh({ c, a }));
    EXPECT_EQ(Async::waitFor(index.cachedCount()), 3); // as many given as cached: stale b stays
    // Now three are cached and one is given, so the cache shrinks to the given entry.
    Async::waitFor(index.refresh({ c }));
    EXPECT_EQ(Async::waitFor(index.cachedCount()), 1);
    // The text is three code units but two characters, since the accent belongs to the e before
    // it. Folding drops the accent and leaves two bytes.
    const auto folded = Async::waitFor(index.foldedForm(entryOf(ClipboardKind::image, "X", QStringLiteral("e\u0301!"))));
    EXPECT_EQ(folded.recognizedCount, 2); // characters, not code units
    EXPECT_EQ(folded.recognized, QByteArray("e!"));
}

TEST(ClipboardSearch, RecognizedLineIsTheFirstLineHoldingTheFirstWordFound)
{
    const auto line = [](const QString& query, std::optional<QString> recognized) {
        return ClipboardSearch(query).recognizedLine(entryOf(ClipboardKind::image, "", std::move(recognized)));
    };
    // The order of the query words decides, not the order of the lines: "total" is tried first and
    // wins although the "Date" line stands earlier. The line comes back trimmed.
    EXPECT_EQ(line("total date", QStringLiteral("Date: 1 May\n  Total: 5 ")), QStringLiteral("Total: 5"));
    // Matching uses folded text, but the answer keeps the line's own spelling. CR LF and the line
    // separator both end a line, and the leading tab is trimmed.
    EXPECT_EQ(line("café", QString::fromUtf16(u"x\r\n\r\n\tCAFE\u2028y")), QStringLiteral("CAFE"));
    // The paragraph separator ends a line too. Trimming removes the trailing space but leaves the
    // leading no-break space in place.
    EXPECT_EQ(line("ｙ", QString::fromUtf16(u"a\u2029\u00A0y ")), QString::fromUtf16(u"\u00A0y"));
    EXPECT_EQ(line("zzz", QStringLiteral("a\nb")), std::nullopt);
    EXPECT_EQ(line("a", std::nullopt), std::nullopt);
}

TEST(ClipboardSearch, FilterRawValuesRoundTrip)
{
    for (const ClipboardFilter filter : ClipboardFilter::allCases())
        EXPECT_EQ(ClipboardFilter::fromRawValue(filter.rawValue()), filter);
    // An unknown raw value gives nullopt, not a fallback filter.
    EXPECT_EQ(ClipboardFilter::fromRawValue("Images"), std::nullopt);
}

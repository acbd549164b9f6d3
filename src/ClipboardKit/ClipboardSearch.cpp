/*
 * Finds the history entries that hold every word of a query by comparing folded UTF-8 bytes. A
 * query is split and folded once, when it is built; entry texts are folded on demand and kept in
 * `State` under the entry's id. Both sides have to go through `ClipboardFold::fold`, or equal text
 * would differ in bytes. The index's coroutines reach the cache only through jobs on its serial
 * queue, which is why `State` has no lock, and each job shares ownership of the state it works on.
 */
#include "ClipboardKit/ClipboardSearch.h"

#include "Platform/Async/SerialQueue.h"

#include <QChar>
#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstring>

QString ClipboardFilter::rawValue() const
{
    switch (m_value) {
    case all:
        return QStringLiteral("all");
    case text:
        return QStringLiteral("text");
    case images:
        return QStringLiteral("images");
    case files:
        return QStringLiteral("files");
    }
    // The switch covers each enumerator, so only a value outside them gets here.
    return QStringLiteral("all");
}

// Compares with what `rawValue` writes, so the spelling lives in one place. The match is exact:
// "Text" gives none.
std::optional<ClipboardFilter> ClipboardFilter::fromRawValue(const QString& raw)
{
    for (const ClipboardFilter filter : allCases())
        if (filter.rawValue() == raw)
            return filter;
    return std::nullopt;
}

bool ClipboardFilter::includes(ClipboardKind kind) const
{
    switch (m_value) {
    case all:
        return true;
    case text:
        return kind == ClipboardKind::text || kind == ClipboardKind::richText;
    case images:
        return kind == ClipboardKind::image;
    case files:
        return kind == ClipboardKind::files;
    }
    return false;
}

namespace ClipboardFold {

namespace {

bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Most history text is ASCII, where folding is lower-casing bytes; the first search folds every entry.
QByteArray foldAscii(QStringView text)
{
    // The buffer starts uninitialized, which is fine because ASCII needs one byte per code unit
    // and the loop writes each of them.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* bytes = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Upper and lower case ASCII letters lie 32 apart: "Q" is 81 and becomes 113, "q".
        bytes[i] = char(c >= u'A' && c <= u'Z' ? c + 32 : c);
    }
    return out;
}

// Calls `visit` with each code point of `text` and the code units it takes.
template <typename Visit>
void forEachCodePoint(QStringView text, Visit visit)
{
    // A surrogate without its partner is visited as a code point of its own, one unit long, so
    // broken text still moves the loop on and loses nothing.
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text[i + 1]), text.sliced(i, 2));
            i += 2;
        } else {
            visit(char32_t(c.unicode()), text.sliced(i, 1));
            ++i;
        }
    }
}

QString plainWidths(QStringView text)
{
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&out](char32_t c, QStringView units) {
        if (c >= 0x80) {
            const QChar::Decomposition tag = QChar::decompositionTag(c);
            // Replaces only full-width and half-width forms, so U+FF21 becomes a plain "A". Other
            // compatibility characters, such as the ligature "ﬁ", pass through here and are left
            // to case folding.
            if (tag == QChar::Wide || tag == QChar::Narrow) {
                out += QChar::decomposition(c);
                return;
            }
        }
        out += units;
    });
    return out;
}

QString withoutNonSpacingMarks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&out](char32_t c, QStringView units) {
        // No non-spacing mark lies below U+0300, so the category lookup is skipped there. Spacing
        // and enclosing marks are kept.
        if (c < 0x300 || QChar::category(c) != QChar::Mark_NonSpacing)
            out += units;
    });
    return out;
}

// Qt folds one code unit to one; full folding ("ß" to "ss", "ﬁ" to "fi") needs ICU.
QString fullCaseFold(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Full folding makes at most three UTF-16 units from one, and the extra unit leaves room for
    // ICU's terminator. "ﬃ" gets a buffer of 4 and folds to the 3 units of "ffi".
    QString out(text.size() * 3 + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
        reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    // The length ICU returns leaves out the terminator, so this cuts off both it and the unused
    // tail.
    out.truncate(length);
    return out;
}

} // namespace

QByteArray fold(QStringView text)
{
    // The shortcut must give the same bytes as the long way, because an ASCII query word is also
    // looked for in text that is not ASCII. It does: ASCII has no width forms or marks, and its
    // case folding is plain lower-casing.
    if (isAscii(text))
        return foldAscii(text);
    // Order matters. Decomposing splits "É" into "E" and U+0301, so that the mark can be dropped
    // and "e" remains. Marks go before case folding, which would turn the combining iota U+0345
    // into a letter that then stays. Form D leaves width forms alone, hence the separate step
    // before it.
    const QString decomposed = plainWidths(text).normalized(QString::NormalizationForm_D);
    return fullCaseFold(withoutNonSpacingMarks(decomposed)).toUtf8();
}

bool contains(const QByteArray& folded, const QByteArray& word)
{
    // A word can fold to nothing, for example one made only of combining accents.
    if (word.isEmpty())
        return true;
    const auto size = size_t(folded.size());
    const auto length = size_t(word.size());
    if (length > size)
        return false;
    // Searching bytes cannot hit the middle of a character: in UTF-8 a lead byte never looks like
    // a continuation byte.
    return memmem(folded.constData(), size, word.constData(), length) != nullptr;
}

} // namespace ClipboardFold

ClipboardSearch::ClipboardSearch(const QString& query)
{
    // The index where the current word began, or -1 between words. For "ab cd" the space flushes
    // units 0 to 2, and the call after the loop flushes 3 to 5; without that call a word reaching
    // the end would be lost.
    qsizetype start = -1;
    const auto flush = [&](qsizetype end) {
        if (start >= 0) {
            m_words.append(query.mid(start, end - start));
            start = -1;
        }
    };
    for (qsizetype i = 0; i < query.size();) {
        const char32_t c = query.at(i).isHighSurrogate() && i + 1 < query.size() && query.at(i + 1).isLowSurrogate()
            ? QChar::surrogateToUcs4(query.at(i), query.at(i + 1))
            : query.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        // Qt's white space is Unicode's White_Space: the separators plus tab, line breaks and U+0085.
        if (QChar::isSpace(c))
            flush(i);
        else if (start < 0)
            start = i;
        i += width;
    }
    flush(query.size());
    // Both lists have the same length and order, so `isEmpty` and `match` agree on whether there
    // are words.
    m_foldedWords.reserve(m_words.size());
    for (const QString& word : std::as_const(m_words))
        m_foldedWords.append(ClipboardFold::fold(word));
}

std::optional<ClipboardSearch::Match> ClipboardSearch::match(
    const QByteArray& text, const std::optional<QByteArray>& recognized) const
{
    if (m_foldedWords.isEmpty())
        return Match::everything;
    bool neededRecognized = false;
    for (const QByteArray& word : m_foldedWords) {
        if (ClipboardFold::contains(text, word))
            continue;
        // The recognized text is consulted only for a word the entry's own text lacks, so a word
        // found in both does not count as needing it. Words may be split between the two:
        // "invoice" in one and "42" in the other is still a match.
        if (recognized && ClipboardFold::contains(*recognized, word)) {
            neededRecognized = true;
            continue;
        }
        return std::nullopt;
    }
    return neededRecognized ? Match::recognizedText : Match::text;
}

namespace {

// Each of these is also white space to the query splitter, so no query word can contain a line
// break and looking line by line is enough.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Other white space, such as a no-break space, stays.
QString trimmedOfSpacesAndTabs(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(line.at(begin)))
        ++begin;
    while (end > begin && blank(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

} // namespace

std::optional<QString> ClipboardSearch::recognizedLine(const ClipboardEntry& entry) const
{
    if (!entry.recognizedText)
        return std::nullopt;
    // CR LF needs no case of its own: the empty piece between its two breaks is dropped like any empty line.
    QList<QString> lines;
    // Runs parallel to `lines`: the search uses the folded copy, and the same index gives back the
    // line as it was read.
    QList<QByteArray> foldedLines;
    const QString& text = *entry.recognizedText;
    qsizetype start = 0;
    // Runs one step past the last unit so that the end of the text closes the last line. In
    // "ab\r\ncd" the pieces are 0 to 2, an empty one at 3 that is skipped, and 4 to 6.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (i > start) {
            lines.append(text.mid(start, i - start));
            foldedLines.append(ClipboardFold::fold(lines.last()));
        }
        start = i + 1;
    }
    // Words are the outer loop, so their typed order outranks the order of lines: "b a" over the
    // lines "a" and "b" gives "b".
    for (const QByteArray& word : m_foldedWords)
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (ClipboardFold::contains(foldedLines.at(i), word))
                return trimmedOfSpacesAndTabs(lines.at(i));
    return std::nullopt;
}

// Steps from boundary to boundary until the finder reports -1 at the end. An "e" followed by
// U+0301 counts as one although it is two code units.
qsizetype ClipboardSearchIndex::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

struct ClipboardSearchIndex::State {
    QHash<QUuid, Folded> folded;

    static bool isValid(const Folded& folded, const ClipboardEntry& entry)
    {
        // Recognized text that appears or disappears makes the copy stale even when the content
        // hash stays the same.
        if (folded.hash != entry.contentHash || folded.recognized.has_value() != entry.recognizedText.has_value())
            return false;
        // No text has length -1, so a copy without a recorded length never passes.
        return !entry.recognizedText || folded.recognizedLength.value_or(-1) == entry.recognizedText->size();
    }

    // The reference points into the hash and may dangle after the next insertion, so use it before
    // asking for another entry. A stale copy is replaced under the same id, which keeps one copy
    // per entry.
    const Folded& foldedForm(const ClipboardEntry& entry)
    {
        auto it = folded.find(entry.id);
        if (it != folded.end() && isValid(*it, entry))
            return *it;
        Folded fresh;
        fresh.hash = entry.contentHash;
        fresh.text = ClipboardFold::fold(entry.text);
        if (entry.recognizedText) {
            fresh.recognized = ClipboardFold::fold(*entry.recognizedText);
            fresh.recognizedCount = characterCount(*entry.recognizedText);
            fresh.recognizedLength = entry.recognizedText->size();
        }
        return *folded.insert(entry.id, std::move(fresh));
    }

    void prune(const QList<ClipboardEntry>& entries)
    {
        // Comparing sizes first avoids building the id set on most calls, at the price of stale
        // copies staying a while. With A, B and C cached and A, B and D given, 3 is not more than
        // 3, so C stays; folding D makes 4, and the next call with those entries removes C.
        if (folded.size() > entries.size()) {
            QSet<QUuid> ids;
            ids.reserve(entries.size());
            for (const ClipboardEntry& entry : entries)
                ids.insert(entry.id);
            if (folded.size() > ids.size())
                folded.removeIf([&ids](const auto& item) { return !ids.contains(item.key()); });
        }
    }

    void refresh(const QList<ClipboardEntry>& entries)
    {
        prune(entries);
        for (const ClipboardEntry& entry : entries)
            foldedForm(entry);
    }

    QList<ClipboardSearchResult> search(
        const ClipboardSearch& search, const QList<ClipboardEntry>& entries, ClipboardFilter filter)
    {
        // The refresh and the walk in one pass: each entry is looked up once, filtered out or not.
        prune(entries);
        QList<ClipboardSearchResult> results;
        // An empty query (a search field cleared) keeps every entry the filter passes: room for all of them at once,
        // not a dozen copies of a growing list.
        if (search.isEmpty())
            results.reserve(entries.size());
        for (const ClipboardEntry& entry : entries) {
            // Folding comes before the filter, so entries filtered out now are already cached when
            // the filter changes.
            const Folded& form = foldedForm(entry);
            if (!filter.includes(entry.kind))
                continue;
            if (const auto match = search.match(form.text, form.recognized))
                results.append({ entry, *match });
        }
        return results;
    }
};

ClipboardSearchIndex::ClipboardSearchIndex()
    : m_state(std::make_shared<State>())
    , m_executor(std::make_unique<Async::SerialQueue>(QStringLiteral("ClipboardSearchIndex")))
{
}

ClipboardSearchIndex::~ClipboardSearchIndex() = default;

// Works in the caller, without the queue, and neither reads nor warms the cache.
QList<ClipboardSearchResult> ClipboardSearchIndex::everyEntry(
    const QList<ClipboardEntry>& entries, ClipboardFilter filter)
{
    QList<ClipboardSearchResult> results;
    results.reserve(entries.size());
    for (const ClipboardEntry& entry : entries)
        if (filter.includes(entry.kind))
            results.append({ entry, ClipboardSearch::Match::everything });
    return results;
}

QCoro::Task<QList<ClipboardSearchResult>> ClipboardSearchIndex::search(
    ClipboardSearch search, QList<ClipboardEntry> entries, ClipboardFilter filter)
{
    // The job owns its copies of the query and entries and a share of the state, so nothing in it
    // refers to the caller's data.
    auto job = m_executor->run([state = m_state, search = std::move(search), entries = std::move(entries),
                                         filter]() { return state->search(search, entries, filter); });
    co_return co_await job;
}

QCoro::Task<void> ClipboardSearchIndex::refresh(QList<ClipboardEntry> entries)
{
    auto job = m_executor->run([state = m_state, entries = std::move(entries)]() { state->refresh(entries); });
    co_await job;
}

QCoro::Task<ClipboardSearchIndex::Folded> ClipboardSearchIndex::foldedForm(ClipboardEntry entry)
{
    // The lambda's deduced return type drops the reference, so the caller gets a copy that later
    // cache changes cannot touch.
    auto job = m_executor->run([state = m_state, entry = std::move(entry)]() { return state->foldedForm(entry); });
    co_return co_await job;
}

QCoro::Task<qsizetype> ClipboardSearchIndex::cachedCount()
{
    // Even the size is read in a job, since another job may be changing the hash.
    auto job = m_executor->run([state = m_state]() { return state->folded.size(); });
    co_return co_await job;
}

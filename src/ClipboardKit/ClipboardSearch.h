#pragma once

#include "ClipboardKit/ClipboardEntry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace Async {
class SerialQueue;
}

/// Which kinds of entries the history panel lists.
class ClipboardFilter {
public:
    enum Value { all, text, images, files };

    constexpr ClipboardFilter(Value value = all)
        : m_value(value)
    {
    }
    constexpr operator Value() const { return m_value; }

    static QList<ClipboardFilter> allCases() { return { all, text, images, files }; }
    /// "all", "text", "images" or "files"; also the filter's identity.
    QString rawValue() const;
    static std::optional<ClipboardFilter> fromRawValue(const QString& raw);

    /// `text` lets formatted text through too.
    bool includes(ClipboardKind kind) const;

private:
    Value m_value;
};

/// Text folded for searching: width forms to plain ones, decomposed with its combining marks removed, fully
/// case-folded, as UTF-8. No locale takes part, so "İ" and "I" both give "i" and "ß" gives "ss".
namespace ClipboardFold {
QByteArray fold(QStringView text);
/// True when `folded` holds `word` as a byte substring; an empty word is always held.
bool contains(const QByteArray& folded, const QByteArray& word);
} // namespace ClipboardFold

/// A parsed query: the words every result must hold, in the entry's text or in the text read from its images.
class ClipboardSearch {
public:
    /// Why an entry matched.
    enum class Match {
        /// The query has no words.
        everything,
        /// Every word is in the entry's text.
        text,
        /// Every word is in the text or the recognized text, at least one only in the recognized text.
        recognizedText,
    };

    ClipboardSearch() = default;
    /// Splits at Unicode white space; the words stay as typed, and each is folded.
    explicit ClipboardSearch(const QString& query);

    const QList<QString>& words() const { return m_words; }
    const QList<QByteArray>& foldedWords() const { return m_foldedWords; }
    bool isEmpty() const { return m_words.isEmpty(); }

    /// Folded text and folded recognized text in; none when some word is in neither.
    std::optional<Match> match(const QByteArray& text, const std::optional<QByteArray>& recognized) const;

    /// The line of the entry's recognized text to show beside a `recognizedText` match: the first line holding the
    /// first word (in typed order) that any line holds, trimmed of spaces and tabs; none without such a line.
    std::optional<QString> recognizedLine(const ClipboardEntry& entry) const;

    friend bool operator==(const ClipboardSearch& a, const ClipboardSearch& b)
    {
        return a.m_words == b.m_words && a.m_foldedWords == b.m_foldedWords;
    }

private:
    QList<QString> m_words;
    QList<QByteArray> m_foldedWords;
};

/// One hit of a search; its identity is its entry's id.
struct ClipboardSearchResult {
    ClipboardEntry entry;
    ClipboardSearch::Match match = ClipboardSearch::Match::everything;

    QUuid id() const { return entry.id; }
    friend bool operator==(const ClipboardSearchResult&, const ClipboardSearchResult&) = default;
};

/// Searches the history over a cache of folded entry texts, so that a search folds only new or changed entries.
/// An actor: the cache lives on the index's own thread and every search runs there, one at a time.
class ClipboardSearchIndex {
public:
    /// The folded copy of one entry.
    struct Folded {
        /// The entry's content hash when it was folded.
        QString hash;
        /// Characters (grapheme clusters) of the recognized text when it was folded; none without one.
        std::optional<qsizetype> recognizedCount;
        QByteArray text;
        std::optional<QByteArray> recognized;
        /// The recognized text's length in UTF-16 units: lets a search see a change without recounting characters.
        std::optional<qsizetype> recognizedLength;
    };

    ClipboardSearchIndex();
    ~ClipboardSearchIndex();
    ClipboardSearchIndex(const ClipboardSearchIndex&) = delete;
    ClipboardSearchIndex& operator=(const ClipboardSearchIndex&) = delete;

    /// The entries that pass `filter` and match `search`, in the order given. Runs to its end once started.
    QCoro::Task<QList<ClipboardSearchResult>> search(ClipboardSearch search, QList<ClipboardEntry> entries,
        ClipboardFilter filter);

    /// What `search` gives for an empty query, with nothing to fold: every entry `filter` passes, in the order given.
    static QList<ClipboardSearchResult> everyEntry(const QList<ClipboardEntry>& entries, ClipboardFilter filter);

    /// The cache upkeep a search does, run on the index's thread: prunes entries no longer given (only once the
    /// cache holds more than are given) and folds what is new or changed. For callers that want a warm cache.
    QCoro::Task<void> refresh(QList<ClipboardEntry> entries);

    /// The entry's valid folded copy, folding it when needed.
    QCoro::Task<Folded> foldedForm(ClipboardEntry entry);

    /// User-perceived characters (grapheme clusters) of `text`, as `recognizedCount` counts them.
    static qsizetype characterCount(const QString& text);

    /// Entries in the cache, stale ones included (for tests and diagnostics).
    QCoro::Task<qsizetype> cachedCount();

    struct State;

private:
    std::shared_ptr<State> m_state;
    // Declared last so it goes first: its end waits for a running job, which still holds the state.
    std::unique_ptr<Async::SerialQueue> m_executor;
};

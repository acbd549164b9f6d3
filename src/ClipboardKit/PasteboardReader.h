#pragma once

#include "ClipboardKit/ClipboardEntry.h"
#include "ClipboardKit/PasteboardSnapshot.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <variant>

namespace Pasteboard {
class Pasteboard;
}

/// Why nothing of a copy goes into the history.
class PasteboardSkip : public std::exception {
public:
    enum class Case {
        /// The copy carries marker types (sorted ascending).
        marked,
        /// The kept representations exceed the cap; the running total where it was first crossed.
        tooLarge,
        /// No representation of a kept type, or no kind.
        nothingKept,
        /// The plain text is blank and nothing else decides a kind.
        empty,
        /// The pasteboard changed before or while it was read.
        changed,
        /// The copy's owner did not answer in time, or the read took too long.
        timedOut,
    };

    static PasteboardSkip marked(QStringList types) { return PasteboardSkip(Case::marked, std::move(types), 0); }
    static PasteboardSkip tooLarge(qint64 bytes) { return PasteboardSkip(Case::tooLarge, {}, bytes); }
    static PasteboardSkip nothingKept() { return PasteboardSkip(Case::nothingKept, {}, 0); }
    static PasteboardSkip empty() { return PasteboardSkip(Case::empty, {}, 0); }
    static PasteboardSkip changed() { return PasteboardSkip(Case::changed, {}, 0); }
    static PasteboardSkip timedOut() { return PasteboardSkip(Case::timedOut, {}, 0); }

    Case kind() const { return m_case; }
    const QStringList& markers() const { return m_markers; }
    qint64 byteCount() const { return m_bytes; }

    /// The reason as the history's log line tells it ("marked a, b", "blank text", …).
    QString logText() const;
    const char* what() const noexcept override { return "pasteboard skip"; }

    friend bool operator==(const PasteboardSkip& a, const PasteboardSkip& b)
    {
        return a.m_case == b.m_case && a.m_markers == b.m_markers && a.m_bytes == b.m_bytes;
    }

private:
    PasteboardSkip(Case c, QStringList markers, qint64 bytes)
        : m_case(c)
        , m_markers(std::move(markers))
        , m_bytes(bytes)
    {
    }

    Case m_case;
    QStringList m_markers;
    qint64 m_bytes;
};

/// The reading of one copy: a snapshot of the representations the history keeps, or why it keeps none.
using PasteboardRead = std::variant<PasteboardSnapshot, PasteboardSkip>;

/// Turns the copy on a pasteboard into a snapshot or a skip. Holds no state; one call reads one copy.
namespace PasteboardReader {

/// The cap of a text, rich-text or files copy.
constexpr qint64 maximumBytes = 16'777'216;
/// The cap of an image copy.
constexpr qint64 maximumImageBytes = 268'435'456;

/// Reads the copy on `pasteboard` that had the change count `changeCount`. Any thread; never throws. A copy whose
/// owner does not answer in time is `timedOut`.
PasteboardRead read(const Pasteboard::Pasteboard& pasteboard, qint64 changeCount);

/// The kind of a copy offering `types`, with or without non-blank plain text; none when no kind applies.
std::optional<ClipboardKind> kind(const QSet<QString>& types, bool hasText);

/// "[type, type, …]": every representation of every item, in order, duplicates included.
QString typesDescription(const PasteboardSnapshot& snapshot);

} // namespace PasteboardReader

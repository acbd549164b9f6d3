#pragma once

#include "ClipboardKit/ClipboardEntry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>
#include <variant>

/// One step of the archive's journal: an entry put on top, an entry replaced in place, or entries removed.
class ClipboardChange {
public:
    enum class Case { top, update, remove };

    static ClipboardChange top(ClipboardEntry entry) { return ClipboardChange(Case::top, std::move(entry)); }
    static ClipboardChange update(ClipboardEntry entry) { return ClipboardChange(Case::update, std::move(entry)); }
    static ClipboardChange remove(QList<QUuid> ids) { return ClipboardChange(Case::remove, std::move(ids)); }

    Case kind() const { return m_case; }
    /// The entry of a top or update change.
    const ClipboardEntry& entry() const { return std::get<ClipboardEntry>(m_payload); }
    /// The ids of a remove change.
    const QList<QUuid>& ids() const { return std::get<QList<QUuid>>(m_payload); }

    /// {"top": {"_0": entry}}, {"update": {"_0": entry}} or {"remove": {"_0": ["UUID", …]}}.
    QJsonObject encode() const;
    /// Throws ClipboardDecodingError; an object with no case key or more than one fails with "Invalid number of
    /// keys found, expected one.".
    static ClipboardChange decode(const QCborValue& json, const ClipboardJson::Path& path);

    static QJsonArray encodeList(const QList<ClipboardChange>& changes);
    static QList<ClipboardChange> decodeList(const QJsonValue& json);

    /// `changes` applied in order to `entries` (newest first). Never fails.
    static QList<ClipboardEntry> apply(const QList<ClipboardChange>& changes, QList<ClipboardEntry> entries);
    /// The changes that turn `saved` into `current`: removals, then at most 16 entries put on top, then updates of
    /// the rest. None when no such list gives `current`; the whole index must be written then.
    static std::optional<QList<ClipboardChange>> diff(
        const QList<ClipboardEntry>& saved, const QList<ClipboardEntry>& current);

    /// The most entries one change list puts on top.
    static constexpr qsizetype maximumTopChanges = 16;

    friend bool operator==(const ClipboardChange&, const ClipboardChange&) = default;

private:
    ClipboardChange(Case c, std::variant<ClipboardEntry, QList<QUuid>> payload)
        : m_case(c)
        , m_payload(std::move(payload))
    {
    }

    Case m_case;
    std::variant<ClipboardEntry, QList<QUuid>> m_payload;
};

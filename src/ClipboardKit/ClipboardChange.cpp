/*
 * Converts journal steps to and from JSON, replays them on a list of entries, and works out the
 * steps between two lists. The last two belong together: for lists with unique ids, applying the
 * result of diff to the saved list gives the current one. That depends on the order diff emits,
 * which is removals, then tops from the lowest to the highest, then updates, so a change to either
 * method must be checked against the other.
 */
#include "ClipboardKit/ClipboardChange.h"

#include "ClipboardKit/ClipboardJson.h"

#include <QHash>
#include <QSet>

using ClipboardJson::Path;

namespace {

constexpr const char* topKey = "top";
constexpr const char* updateKey = "update";
constexpr const char* removeKey = "remove";
const QString payloadKey = QStringLiteral("_0");
const ClipboardJson::Fields<3> caseFields({ removeKey, topKey, updateKey });
const ClipboardJson::Fields<1> payloadFields({ "_0" });

} // namespace

QJsonObject ClipboardChange::encode() const
{
    QJsonObject payload;
    QString name;
    switch (m_case) {
    // Both cases carry a whole entry and differ in the key alone.
    case Case::top:
    case Case::update:
        name = QLatin1String(m_case == Case::top ? topKey : updateKey);
        payload.insert(payloadKey, entry().encode());
        break;
    case Case::remove: {
        name = QLatin1String(removeKey);
        QJsonArray array;
        // An empty id list gives an empty array, not a missing payload, because decode requires
        // the payload member.
        for (const QUuid& id : ids())
            array.append(ClipboardJson::uuidText(id));
        payload.insert(payloadKey, array);
        break;
    }
    }
    QJsonObject json;
    json.insert(name, payload);
    return json;
}

// Finds the single case key, then reads the "_0" member of its value. With {"remove": {"_0":
// [id]}} the count is 1 and the array becomes a remove change; {} counts 0 and an object with both
// "top" and "update" counts 2, and both fail.
ClipboardChange ClipboardChange::decode(const QCborValue& value, const Path& path)
{
    const auto members = caseFields.read(value, path);
    const char* found = nullptr;
    const QCborValueConstRef* caseValue = nullptr;
    int count = 0;
    for (size_t i = 0; i < members.values.size(); ++i) {
        // A case key is there even when it holds null.
        if (members.contains(i)) {
            found = caseFields.names[i];
            caseValue = &*members.values[i];
            ++count;
        }
    }
    // Past this check found and caseValue are set, which the code below relies on when it follows
    // them.
    if (count != 1)
        ClipboardJson::fail(path, QStringLiteral("Invalid number of keys found, expected one."));

    const Path casePath = path.member(found);
    const auto payload = payloadFields.read(*caseValue, casePath);
    const Path payloadPath = payload.at(0);
    if (!payload.contains(0))
        ClipboardJson::fail(payloadPath, QStringLiteral("the required member is missing"));
    const QCborValue inner = *payload.values[0];
    // Compares pointers, not text. It works because caseFields is built from these same constants,
    // so a name added there must use its constant and not a repeated literal.
    if (found == removeKey) {
        const QCborArray array = ClipboardJson::array(inner, payloadPath);
        QList<QUuid> ids;
        ids.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            ids.append(ClipboardJson::uuid(array.at(i), payloadPath.element(i)));
        return remove(std::move(ids));
    }
    ClipboardEntry entry = ClipboardEntry::decode(inner, payloadPath);
    return found == topKey ? top(std::move(entry)) : update(std::move(entry));
}

QJsonArray ClipboardChange::encodeList(const QList<ClipboardChange>& changes)
{
    QJsonArray array;
    for (const ClipboardChange& change : changes)
        array.append(change.encode());
    return array;
}

QList<ClipboardChange> ClipboardChange::decodeList(const QJsonValue& json)
{
    // Positions are reported relative to the list itself, with the element index as the first
    // step.
    const Path root;
    const QCborArray array = ClipboardJson::array(QCborValue::fromJsonValue(json), root);
    QList<ClipboardChange> changes;
    changes.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        changes.append(decode(array.at(i), root.element(i)));
    return changes;
}

// Works on its own copy of the entries, so the caller's list stays as it was.
QList<ClipboardEntry> ClipboardChange::apply(const QList<ClipboardChange>& changes, QList<ClipboardEntry> entries)
{
    for (const ClipboardChange& change : changes) {
        switch (change.m_case) {
        case Case::top: {
            const QUuid& id = change.entry().id;
            // Taking out the old entry first keeps the id from appearing twice: top of c on [a, b,
            // c] gives [c, a, b]. An id not yet in the list is simply added.
            entries.removeIf([&](const ClipboardEntry& e) { return e.id == id; });
            entries.prepend(change.entry());
            break;
        }
        case Case::update: {
            const QUuid& id = change.entry().id;
            // Replaces the first entry with this id and keeps its position. An unknown id changes
            // nothing.
            for (ClipboardEntry& e : entries) {
                if (e.id == id) {
                    e = change.entry();
                    break;
                }
            }
            break;
        }
        case Case::remove: {
            if (change.ids().isEmpty())
                break;
            const QSet<QUuid> gone(change.ids().cbegin(), change.ids().cend());
            entries.removeIf([&](const ClipboardEntry& e) { return gone.contains(e.id); });
            break;
        }
        }
    }
    return entries;
}

// Tries growing prefixes of the current list until the other entries match the surviving saved
// ones in order. With saved [a, b, c, d] and current [x, c, a, d], b is removed and a, c, d are
// kept. Prefixes of 0 and 1 fail, while 2 leaves a, d on both sides, so the result is remove b,
// top c, top x, plus updates for a or d if they changed.
std::optional<QList<ClipboardChange>> ClipboardChange::diff(
    const QList<ClipboardEntry>& saved, const QList<ClipboardEntry>& current)
{
    QSet<QUuid> currentIDs;
    currentIDs.reserve(current.size());
    for (const ClipboardEntry& entry : current)
        currentIDs.insert(entry.id);

    QList<QUuid> removed;
    QList<QUuid> kept;
    QHash<QUuid, const ClipboardEntry*> savedByID;
    savedByID.reserve(saved.size());
    for (const ClipboardEntry& entry : saved) {
        (currentIDs.contains(entry.id) ? kept : removed).append(entry.id);
        // The first saved entry with an id wins, as in apply's update. The map points into saved,
        // so it is valid only as long as that list is.
        if (!savedByID.contains(entry.id))
            savedByID.insert(entry.id, &entry);
    }

    // The shortest prefix of `current` that, put on top, leaves the rest in the kept order.
    std::optional<qsizetype> prefix;
    const qsizetype longest = std::min(maximumTopChanges, current.size());
    for (qsizetype n = 0; n <= longest && !prefix; ++n) {
        QSet<QUuid> prefixIDs;
        for (qsizetype i = 0; i < n; ++i)
            prefixIDs.insert(current.at(i).id);
        qsizetype k = 0;
        qsizetype c = n;
        bool fits = true;
        while (fits) {
            // Skipping comes before the end test, since the kept ids that remain may all belong to
            // the prefix.
            while (k < kept.size() && prefixIDs.contains(kept.at(k)))
                ++k;
            if (k == kept.size() || c == current.size()) {
                // Both lists must run out together. A leftover on either side means that this
                // prefix is too short.
                fits = k == kept.size() && c == current.size();
                break;
            }
            fits = kept.at(k) == current.at(c).id;
            ++k;
            ++c;
        }
        if (fits)
            prefix = n;
    }
    if (!prefix)
        return std::nullopt;

    QList<ClipboardChange> changes;
    if (!removed.isEmpty())
        changes.append(remove(removed));
    // Walks backwards because each top goes to the front: for the prefix [x, c], c is emitted
    // first and x ends above it.
    for (qsizetype i = *prefix - 1; i >= 0; --i)
        changes.append(top(current.at(i)));
    // Entries in the prefix are already carried whole by their top changes, so only those below it
    // are compared.
    for (qsizetype i = *prefix; i < current.size(); ++i) {
        const ClipboardEntry* before = savedByID.value(current.at(i).id);
        if (!before || *before != current.at(i))
            changes.append(update(current.at(i)));
    }
    return changes;
}

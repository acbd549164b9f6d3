/*
 * Checks the changes that lead from a saved list of entries to the current one. diff describes
 * them as top, update and remove steps, or gives nothing when it can't do so; apply must then turn
 * the saved list into exactly the current one. Worked cases pin down the steps, and a seeded
 * random run repeats the round trip, also through JSON. The last test fixes the JSON form and the
 * text of decoding errors.
 */
#include "ClipboardKit/ClipboardChange.h"
#include "ClipboardKit/ClipboardJson.h"
#include "ClipboardTestSupport.h"

#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using ClipboardTest::textEntry;

namespace {

using Changes = QList<ClipboardChange>;

// Lets a case write its lists as strings, one letter for each entry. The first use of a letter
// makes its entry and later uses return the same one, so "A" in a saved list and in a current list
// has one id; the expected changes depend on that.
struct Letters {
    QHash<QString, ClipboardEntry> byName;

    ClipboardEntry operator()(const QString& name)
    {
        if (!byName.contains(name))
            byName.insert(name, textEntry(name));
        return byName.value(name);
    }
    QList<ClipboardEntry> list(const QString& names)
    {
        QList<ClipboardEntry> entries;
        for (QChar c : names)
            entries.append((*this)(QString(c)));
        return entries;
    }
};

// Works on its own copy, so the caller's entry keeps its old time. The id stays the same, which
// makes the result a changed entry and not a new one.
ClipboardEntry changed(ClipboardEntry entry)
{
    entry.lastCopied = entry.lastCopied + 60;
    return entry;
}

// Gives the description of the decoding error, or nothing when the list decodes.
std::optional<QString> decodeError(const char* json)
{
    try {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        // Anything but an array is passed on as an object, which is how the case with an object at
        // the top level reaches the decoder.
        ClipboardChange::decodeList(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    } catch (const ClipboardDecodingError& error) {
        return error.description();
    }
    return std::nullopt;
}

} // namespace

// Each case names the exact steps, not just the outcome, since these steps are what the journal
// stores.
TEST(ClipboardChange, WorkedExamples)
{
    Letters l;
    const ClipboardEntry cMoved = changed(l("C"));
    const ClipboardEntry aChanged = changed(l("A"));
    QList<ClipboardEntry> seventeenNew;
    for (int i = 0; i < 17; ++i)
        seventeenNew.append(textEntry(QStringLiteral("new %1").arg(i)));
    // The new entries end up above A, B and C, as seventeen copies made between two saves would.
    seventeenNew.append(l.list("ABC"));

    const struct {
        const char* name;
        QList<ClipboardEntry> saved;
        QList<ClipboardEntry> current;
        // No value means that diff declined to describe the change; an empty list means that there
        // was nothing to change.
        std::optional<Changes> expected;
    } cases[] = {
        { "nothing changed", l.list("ABC"), l.list("ABC"), Changes {} },
        { "a new copy on top", l.list("ABC"), l.list("NABC"), Changes { ClipboardChange::top(l("N")) } },
        { "an entry back on top with new content", l.list("ABCD"), { cMoved, l("A"), l("B"), l("D") },
            Changes { ClipboardChange::top(cMoved) } },
        { "entries dropped, one changed", l.list("ABCD"), { aChanged, l("B") },
            Changes { ClipboardChange::remove({ l("C").id, l("D").id }), ClipboardChange::update(aChanged) } },
        { "an emptied list", l.list("ABC"), {},
            Changes { ClipboardChange::remove({ l("A").id, l("B").id, l("C").id }) } },
        { "two swapped below the top", l.list("ABC"), l.list("ACB"),
            Changes { ClipboardChange::top(l("C")), ClipboardChange::top(l("A")) } },
        { "seventeen new entries", l.list("ABC"), seventeenNew, std::nullopt },
        { "from nothing", {}, l.list("XY"), Changes { ClipboardChange::top(l("Y")), ClipboardChange::top(l("X")) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto changes = ClipboardChange::diff(c.saved, c.current);
        EXPECT_EQ(changes, c.expected);
        if (changes) {
            // Replays the steps in order. For the swap, ABC becomes CAB when C goes on top, then
            // ACB when A does. Several new entries are therefore listed from the lowest up: Y
            // before X gives XY.
            EXPECT_EQ(ClipboardChange::apply(*changes, c.saved), c.current);
        }
    }

    // Changes about ids that are not there leave the list as it was; top moves an entry that is.
    const QList<ClipboardEntry> abc = l.list("ABC");
    EXPECT_EQ(ClipboardChange::apply({ ClipboardChange::update(l("Z")), ClipboardChange::remove({ l("Z").id }),
                                         ClipboardChange::remove({}) },
                  abc),
        abc);
    EXPECT_EQ(ClipboardChange::apply({ ClipboardChange::top(changed(l("B"))) }, abc),
        QList<ClipboardEntry>({ changed(l("B")), l("A"), l("C") }));
}

TEST(ClipboardChange, ApplyingTheDiffGivesTheCurrentList)
{
    // What a history does to its list: new copies, entries copied again, recognized text, deletions, evictions,
    // and now and then a reordering no journal record can express.
    QRandomGenerator random(2024);
    int unexpressed = 0;
    for (int round = 0; round < 300; ++round) {
        QList<ClipboardEntry> saved;
        // The bound is exclusive, so a list has 0 to 39 entries and empty ones occur too.
        for (int i = int(random.bounded(40)); i > 0; --i)
            saved.append(textEntry(QStringLiteral("s%1").arg(i)));
        QList<ClipboardEntry> current = saved;
        // Makes 1 to 11 edits between two saves.
        for (int step = int(random.bounded(1, 12)); step > 0; --step) {
            switch (random.bounded(5)) {
            case 0:
                current.prepend(textEntry(QStringLiteral("new")));
                break;
            case 1:
                // An empty list has no position to draw, so the step is skipped; the other cases
                // that pick an entry do the same.
                if (!current.isEmpty())
                    current.prepend(changed(current.takeAt(random.bounded(current.size()))));
                break;
            case 2:
                if (!current.isEmpty()) {
                    const qsizetype i = random.bounded(current.size());
                    current[i].recognizedText = QStringLiteral("read %1").arg(step);
                }
                break;
            case 3:
                if (!current.isEmpty())
                    current.removeAt(random.bounded(current.size()));
                break;
            case 4:
                // One edit in fifty reverses the list: a fifth of the edits come here, and a tenth
                // of those go ahead.
                if (random.bounded(10) == 0)
                    std::reverse(current.begin(), current.end());
                break;
            }
        }
        const auto changes = ClipboardChange::diff(saved, current);
        if (!changes) {
            // Giving up is a valid answer for a round and is only counted; the total is checked at
            // the end.
            ++unexpressed;
            continue;
        }
        ASSERT_EQ(ClipboardChange::apply(*changes, saved), current) << "round " << round;
        // The journal stores the list as JSON: what it reads back applies the same.
        const QByteArray json = QJsonDocument(ClipboardChange::encodeList(*changes)).toJson(QJsonDocument::Compact);
        ASSERT_EQ(ClipboardChange::decodeList(QJsonDocument::fromJson(json).array()), *changes);
    }
    // Without this, a diff that always gave up would pass. At most 99 rounds may be skipped, so at
    // least 201 of the 300 are really compared.
    EXPECT_LT(unexpressed, 100);
}

// Journals already on disk depend on this form, so a change to it would make them unreadable.
TEST(ClipboardChange, JsonForm)
{
    const ClipboardEntry entry = textEntry(QStringLiteral("hi"));
    const QUuid id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const QJsonArray json = ClipboardChange::encodeList(
        { ClipboardChange::top(entry), ClipboardChange::update(entry), ClipboardChange::remove({ id }) });
    EXPECT_EQ(json.at(0).toObject().value(QLatin1String("top")).toObject().value(QLatin1String("_0")).toObject(),
        entry.encode());
    EXPECT_EQ(json.at(1).toObject().keys(), QStringList({ "update" }));
    // The id was given in lower case with braces; it is written in upper case without them.
    EXPECT_EQ(QJsonDocument(json.at(2).toObject()).toJson(QJsonDocument::Compact),
        R"({"remove":{"_0":["0F8FAD5B-D9CB-469F-A165-70867728950E"]}})");

    const struct {
        const char* json;
        // The path in front leads to the faulty value: "[0].remove._0[0]" is the first id in the
        // first change. Only known case names are counted as keys, so {"other":1} has none and top
        // beside remove makes two, and both give the same message.
        const char* error;
    } failures[] = {
        { R"([{}])", "[0]: Invalid number of keys found, expected one." },
        { R"([{"other":1}])", "[0]: Invalid number of keys found, expected one." },
        { R"([{"top":{"_0":{}},"remove":{"_0":[]}}])", "[0]: Invalid number of keys found, expected one." },
        { R"([{"remove":{"ids":[]}}])", "[0].remove._0: the required member is missing" },
        { R"([{"remove":{"_0":["not a uuid"]}}])", "[0].remove._0[0]: the text is not a UUID" },
        { R"([{"update":{"_0":[]}}])", "[0].update._0: expected an object but found an array" },
        { R"({"remove":{"_0":[]}})", "expected an array but found an object" },
    };
    for (const auto& f : failures)
        EXPECT_EQ(decodeError(f.json), QString::fromUtf8(f.error)) << f.json;
    // Keys of other names, beside one case key or beside "_0", are ignored.
    EXPECT_EQ(decodeError(R"([{"remove":{"_0":[],"_1":2},"note":"x"}])"), std::nullopt);
}

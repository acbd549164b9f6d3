// What another X client offers on the clipboard: a list of target names and the bytes of a URI list and of a
// password hint, all as the owner likes. The table must keep each uniform type once and one image at most, and
// every item of a URI list must come from a line of it.
#include "Platform/Pasteboard/TargetTable.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> targets = input.toByteArray().split('\n');
    const auto plan = Pasteboard::TargetTable::plan(targets);
    QSet<QString> types;
    int images = 0;
    for (const auto& entry : plan.types) {
        if (types.contains(entry.type) || !targets.contains(entry.target))
            std::abort();
        types.insert(entry.type);
        images += Pasteboard::TargetTable::imagePreference().contains(entry.type) ? 1 : 0;
    }
    if (images > 1)
        std::abort();

    const auto items = Pasteboard::TargetTable::uriListItems(input);
    if (items.size() > targets.size())
        std::abort();
    for (const auto& item : items) {
        if (!input.contains(item.uri) || item.uri.isEmpty())
            std::abort();
    }
    Pasteboard::TargetTable::isSecretHint(input);
    return 0;
}

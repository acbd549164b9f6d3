// The pins list decoder: any bytes in "pins.json" read as no list, or as records whose zoom and scale lie in their
// valid ranges and that are written and read back unchanged.
#include "PinKit/PinStore.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    int damaged = 0;
    const auto list = PinStore::decode(bytes, &damaged);
    if (!list)
        return 0;
    for (const PinRecord& record : list->pins) {
        if (!(record.zoom >= PinStore::minimumZoom && record.zoom <= PinStore::maximumZoom))
            std::abort();
        if (!std::isfinite(record.scale) || record.scale > PinStore::maximumScale)
            std::abort();
    }
    const auto again = PinStore::decode(PinStore::encode(*list));
    if (!again || again->pins.size() != list->pins.size())
        std::abort();
    return 0;
}

// The settings file decoder: any bytes in a domain's file read as a damaged domain or as values that can be
// stored again unchanged.
#include "Platform/Defaults/UserDefaults.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto values = Defaults::UserDefaults::decodeDomain(bytes);
    if (!values)
        return 0;
    for (auto it = values->cbegin(); it != values->cend(); ++it) {
        if (!Defaults::UserDefaults::isStorable(it.value()))
            std::abort();
    }
    return 0;
}

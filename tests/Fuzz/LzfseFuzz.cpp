// The LZFSE decoder on any bytes; and the encoder on any bytes, whose stream must decode back to them.
#include "Platform/Compression/Lzfse.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        Compression::lzfseDecode(input, qsizetype(16) << 20);
    } catch (const Compression::LzfseError&) {
    }
    const QByteArray stream = Compression::lzfseEncode(input);
    if (Compression::lzfseDecode(stream, input.size()) != input)
        std::abort();
    return 0;
}

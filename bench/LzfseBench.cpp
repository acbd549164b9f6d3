/*
 * Times the LZFSE codec beside zlib at level 6 on the same two fixture files, encoding and
 * decoding apart. Each benchmark settles the allocator and loads its fixture before the timed
 * loop, and the decoders also make their compressed stream there, so the loop holds only the codec
 * and its output buffer. Throughput counts uncompressed bytes in both directions, which keeps the
 * four figures comparable, while the `bytes` counter reports the compressed size.
 */
#include "Platform/Compression/Lzfse.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>

namespace {

QByteArray fixture(const char* name)
{
    // LZFSE_FIXTURES must be a string literal set by the build, since it is joined to the slash at
    // compile time. A fixture that cannot be opened ends the run, rather than letting the codecs
    // be timed on empty input.
    QFile file(QStringLiteral(LZFSE_FIXTURES "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return file.readAll();
}

// A running app has long since freed buffers of several megabytes, so its allocator hands out outputs of a few
// hundred kilobytes from the heap; a fresh process maps fresh pages for each one, and faulting them in can cost
// more than the decoding itself. Both codecs are measured with the allocator as the app has it.
void settleAllocator()
{
    // With glibc, freeing a block that was mapped on its own raises the size from which blocks are
    // mapped, so after these 8 MiB the smaller outputs come from the heap. DoNotOptimize keeps the
    // compiler from dropping the unused pair of calls.
    void* large = std::malloc(size_t(8) << 20);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

void BM_LzfseEncode(benchmark::State& state, const char* name)
{
    settleAllocator();
    const QByteArray data = fixture(name);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray stream = Compression::lzfseEncode(data);
        size = stream.size();
        benchmark::DoNotOptimize(stream.constData());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["bytes"] = double(size);
}

void BM_LzfseDecode(benchmark::State& state, const char* name)
{
    settleAllocator();
    const QByteArray data = fixture(name);
    const QByteArray stream = Compression::lzfseEncode(data);
    for (auto _ : state) {
        const QByteArray decoded = Compression::lzfseDecode(stream, data.size());
        benchmark::DoNotOptimize(decoded.constData());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["bytes"] = double(stream.size());
}

QByteArray zlibCompress(const QByteArray& data)
{
    // `size` goes in as the capacity and comes back as the length written. compressBound gives the
    // worst case, so even data that does not shrink fits.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
            uLong(data.size()), 6)
        != Z_OK)
        std::abort();
    out.resize(qsizetype(size));
    return out;
}

void BM_ZlibEncode(benchmark::State& state, const char* name)
{
    settleAllocator();
    const QByteArray data = fixture(name);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray stream = zlibCompress(data);
        size = stream.size();
        benchmark::DoNotOptimize(stream.constData());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["bytes"] = double(size);
}

void BM_ZlibDecode(benchmark::State& state, const char* name)
{
    settleAllocator();
    const QByteArray data = fixture(name);
    const QByteArray stream = zlibCompress(data);
    for (auto _ : state) {
        // The buffer is allocated inside the loop because lzfseDecode also returns a new array
        // each time; leaving it uninitialized spares zlib the cost of a fill. `size` is set anew
        // too, as uncompress overwrites it.
        QByteArray decoded(data.size(), Qt::Uninitialized);
        uLongf size = uLongf(decoded.size());
        if (uncompress(reinterpret_cast<Bytef*>(decoded.data()), &size,
                reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size()))
            != Z_OK)
            std::abort();
        benchmark::DoNotOptimize(decoded.constData());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["bytes"] = double(stream.size());
}

} // namespace

BENCHMARK_CAPTURE(BM_LzfseEncode, text_200k, "text-200k.bin")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ZlibEncode, text_200k, "text-200k.bin")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LzfseDecode, text_200k, "text-200k.bin")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ZlibDecode, text_200k, "text-200k.bin")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LzfseEncode, rgba_screen, "rgba-screen.bin")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ZlibEncode, rgba_screen, "rgba-screen.bin")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LzfseDecode, rgba_screen, "rgba-screen.bin")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ZlibDecode, rgba_screen, "rgba-screen.bin")->Unit(benchmark::kMicrosecond);

// The single-instance message reader: whatever a connection sends, in whatever chunks, is cut into lines without
// growing past its bound, and the files of each line travel again unchanged.
#include "Platform/Session/InstanceChannel.h"

#include <cstdint>
#include <cstdlib>

namespace Channel = Session::InstanceChannel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the size of the chunks the rest arrives in.
    const qsizetype chunk = qsizetype(data[0] % 64) + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    Channel::Reader reader;
    QList<QByteArray> lines;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        if (!reader.append(bytes.mid(at, chunk), lines))
            break;
        if (reader.pending() > Channel::maximumLine)
            std::abort();
    }
    for (const QByteArray& line : lines) {
        if (line.contains('\n') || line.size() > Channel::maximumLine)
            std::abort();
        const auto files = Channel::decode(line);
        if (!files)
            continue;
        QStringList again;
        for (QByteArray encoded : Channel::encode(*files)) {
            encoded.chop(1);
            again += Channel::decode(encoded).value_or(QStringList { QStringLiteral("<undecodable>") });
        }
        if (again != *files)
            std::abort();
    }
    return 0;
}

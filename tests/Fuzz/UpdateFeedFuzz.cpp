// The update feed's reader and signature check: any bytes either give an item whose page is an https address or
// refuse with an UpdateError, and a signature never holds for bytes it was not made over.
#include "Platform/Session/UpdateFeed.h"

#include <cstdint>
#include <cstdlib>

namespace Feed = Session::UpdateFeed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Session::UpdateItem item = Feed::parse(bytes);
        if (item.page.scheme() != QLatin1String("https") || item.version.isEmpty() || item.build.isEmpty())
            std::abort();
        // Comparing with itself is always equal.
        if (Feed::compare(item.version, item.build, item.version, item.build) != 0)
            std::abort();
    } catch (const Session::UpdateError&) {
    }
    // The first 64 bytes read as a signature over the rest, under a fixed key: random bytes never verify.
    static const QByteArray key = *Feed::publicKey(QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
    if (bytes.size() > 64 && Feed::verify(bytes.mid(64), bytes.left(64).toBase64(), key))
        std::abort();
    Feed::isAllowedAddress(QUrl(QString::fromUtf8(bytes)));
    return 0;
}

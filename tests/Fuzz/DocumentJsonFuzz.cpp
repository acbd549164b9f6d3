// Reads arbitrary bytes as "document.json". A read either fails with the format's errors or gives a document
// that writes, and whose written bytes read back to a document that writes the very same bytes.
#include "ZevizuZur/AnnotationDocument.h"
#include "ZevizuZur/CodingError.h"
#include "ZevizuZur/DocumentError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    AnnotationDocument document;
    try {
        document = AnnotationDocument::decodeJSON(bytes);
    } catch (const DocumentError&) {
        return 0;
    } catch (const DecodingError&) {
        return 0;
    }
    try {
        const QByteArray first = document.encodedJSON();
        const QByteArray second = AnnotationDocument::decodeJSON(first).encodedJSON();
        if (first != second) {
            std::fprintf(stderr, "encode, decode, encode changed the bytes:\n%s\n---\n%s\n", first.constData(),
                second.constData());
            std::abort();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "a decoded document did not round-trip: %s\n", e.what());
        std::abort();
    }
    return 0;
}

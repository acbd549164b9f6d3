// Reads arbitrary bytes as the link attribute of an image file and as a package's "image.bookmark". Either read
// fails cleanly or gives a value that writes and reads back to itself.
#include "Platform/Files/FileReference.h"
#include "ZevizuZur/DocumentLibrary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto link = DocumentLibrary::Link::decode(bytes)) {
        const auto again = DocumentLibrary::Link::decode(link->encoded());
        if (!again || again->id != link->id) {
            std::fprintf(stderr, "a link did not read back: %s\n", link->encoded().constData());
            std::abort();
        }
    }
    if (const auto reference = Files::FileReference::decode(bytes)) {
        const auto again = Files::FileReference::decode(reference->encoded());
        if (!again || again->device != reference->device || again->inode != reference->inode) {
            std::fprintf(stderr, "a file record did not read back: %s\n", reference->encoded().constData());
            std::abort();
        }
    }
    return 0;
}

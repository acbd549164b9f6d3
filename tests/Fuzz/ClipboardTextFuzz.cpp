// The text of a copy: RTF through the iterative reader, HTML through the tag scan, the UTF-8 check and the cut to a
// number of characters, on any bytes. None may crash, hang or grow its result past what the input can give; the
// UTF-8 check must judge as Qt's decoder does, and the cut of the bytes must equal the cut of their whole text.
#include "ClipboardKit/ClipboardIngest.h"
#include "ClipboardKit/RtfText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto text = RtfText::plainText(input)) {
        // Every character comes from at least one byte of input.
        if (text->size() > input.size())
            std::abort();
    }
    const QString html = QString::fromUtf8(input);
    if (ClipboardIngestRules::htmlWithoutTags(html).size() > html.size())
        std::abort();
    const QString cut = ClipboardIngestRules::prefixCharacters(html, 16);
    if (!html.startsWith(cut))
        std::abort();
    const auto decoded = ClipboardIngestRules::utf8Text(input);
    if (ClipboardIngestRules::isValidUtf8(input) != decoded.has_value())
        std::abort();
    if (decoded) {
        for (qsizetype count : { 1, 3, 16 }) {
            if (ClipboardIngestRules::utf8PrefixCharacters(input, count)
                != ClipboardIngestRules::prefixCharacters(*decoded, count))
                std::abort();
        }
    }
    return 0;
}

// Opening clipboard records: any bytes as a record read from a file, and any bytes as the plaintext of a record
// sealed under the test key, so the opener gets past authentication to the body flag and the LZFSE decoder. Any
// bytes sealed by the archive open to themselves.
#include "ClipboardKit/ClipboardArchiveError.h"
#include "ClipboardKit/SealedRecord.h"

#include <cstdint>
#include <cstdlib>

namespace {

const Crypto::SymmetricKey& sealedTestKey()
{
    static const Crypto::SymmetricKey key(QByteArray(32, '\x5a'));
    return key;
}

void open(const QByteArray& record)
{
    try {
        SealedRecord::openSealed(record, sealedTestKey(), SealedRecord::indexLabel);
    } catch (const ClipboardArchiveError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    open(input);
    // A fixed nonce keeps runs repeatable; the test key seals nothing else.
    open(QByteArray(1, '\x01')
        + Crypto::AesGcm::seal(input, sealedTestKey(), SealedRecord::indexLabel.toUtf8(), QByteArray(12, '\0')));
    const QByteArray sealed = SealedRecord::seal(input, true, sealedTestKey(), SealedRecord::indexLabel);
    if (SealedRecord::openSealed(sealed, sealedTestKey(), SealedRecord::indexLabel) != input)
        std::abort();
    return 0;
}

// The key file of a session without a keyring: whatever bytes it holds are handed back as they are (a long file
// only up to a bound, never read whole), and reading it never changes them.
#include "Platform/Keychain/KeyFileStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    static Keychain::KeyFileStore store(folder.path());
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = store.path(QStringLiteral("com.example.fuzz.clipboard"), QStringLiteral("archive key"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const Keychain::Result found
        = store.copyData(QStringLiteral("com.example.fuzz.clipboard"), QStringLiteral("archive key"));
    if (!found.succeeded())
        std::abort();
    // Key files hold a few dozen bytes: past 4 KiB the read stops, with a little more than that in hand.
    constexpr qsizetype bound = 4096;
    if (bytes.size() <= bound ? found.data != bytes
                              : (found.data.size() <= bound || found.data.size() > bound + 512
                                  || !bytes.startsWith(found.data)))
        std::abort();
    QFile again(path);
    if (!again.open(QIODevice::ReadOnly) || again.readAll() != bytes)
        std::abort();
    return 0;
}

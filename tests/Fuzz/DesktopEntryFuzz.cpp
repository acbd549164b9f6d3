// Desktop entries, as read for the clipboard's excluded apps: any bytes read as no application, or as one whose id
// is the file's name and whose name is one plain line of bounded length.
#include "Platform/Workspace/ApplicationEntry.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = folder.path() + QStringLiteral("/org.example.Fuzz.desktop");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    for (const QString& language : { QStringLiteral("it_IT"), QStringLiteral("C") }) {
        const auto entry = Workspace::ApplicationEntry::read(path, language);
        if (!entry)
            continue;
        if (entry->id != QLatin1String("org.example.Fuzz") || entry->path != path)
            std::abort();
        if (entry->name.size() > 256)
            std::abort();
        for (const QChar c : entry->name) {
            if (c.category() == QChar::Other_Control)
                std::abort();
        }
    }
    return 0;
}

/*
 * Reads one attribute with two system calls, the first for its size and the second for its bytes,
 * and accepts the value only when both agree.
 */
#include "Platform/Files/ExtendedAttributes.h"
#include "Platform/Files/FileNames.h"

#include <QFile>

#include <cerrno>
#include <sys/xattr.h>

namespace Files {

AttributeRead readExtendedAttribute(const QString& path, const QString& name)
{
    const QByteArray attribute
        = (name.startsWith(QLatin1String("user.")) ? name : QStringLiteral("user.") + name).toUtf8();
    const QByteArray file = Files::encodeName(path);
    AttributeRead read;
    // A null buffer of size zero makes the call return the length without copying anything.
    const ssize_t size = ::getxattr(file.constData(), attribute.constData(), nullptr, 0);
    if (size < 0) {
        read.error = errno;
        read.status = read.error == ENODATA ? AttributeRead::Status::absent : AttributeRead::Status::failed;
        return read;
    }
    QByteArray value(size, Qt::Uninitialized);
    const ssize_t got = ::getxattr(file.constData(), attribute.constData(), value.data(), size_t(value.size()));
    if (got != size) {
        // Gone, grown or shrunk since its size was asked: what is there now is not known.
        read.error = got < 0 ? errno : EAGAIN;
        return read;
    }
    // The status starts as failed, so the early return above needs no assignment; only a full read
    // gets here.
    read.status = AttributeRead::Status::present;
    read.value = std::move(value);
    return read;
}

} // namespace Files

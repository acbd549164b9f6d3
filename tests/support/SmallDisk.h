#pragma once

#include "Platform/Files/FaultInjection.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Files/FileOperations.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

/// A folder on a disk of its own that a test fills up or makes read-only, and gives back.
///
/// Where the test may mount (root with the right to, as CI is), it is a real tmpfs of a few hundred kilobytes: full
/// means not a byte left, read-only means the file system refuses every change, whoever asks (root included, which
/// file modes never stop). Elsewhere it is a plain folder whose changes the file layer's fault hook refuses with
/// the same errors, ENOSPC and EROFS; `isReal` tells which the test got.
class SmallDisk {
public:
    explicit SmallDisk(const QString& path, int kilobytes = 384)
        : m_path(path)
        , m_options(QStringLiteral("size=%1k,mode=0700").arg(kilobytes).toLatin1())
    {
        QDir().mkpath(m_path);
        m_isReal = ::mount("tmpfs", native().constData(), "tmpfs", MS_NOSUID | MS_NODEV, m_options.constData()) == 0;
    }

    ~SmallDisk()
    {
        Files::FaultInjection::setHook(nullptr);
        if (m_isReal)
            ::umount2(native().constData(), MNT_DETACH);
    }

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isReal() const { return m_isReal; }
    const QString& path() const { return m_path; }

    /// Takes every byte that is left.
    void fill()
    {
        if (!m_isReal) {
            refuse(ENOSPC);
            return;
        }
        const int fd
            = ::open(Files::encodeName(fillerPath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) { }
        // What a whole block no longer fits in still takes single bytes.
        while (fd >= 0 && ::write(fd, "x", 1) > 0) { }
        if (fd >= 0)
            ::close(fd);
    }

    /// Gives back what `fill` took.
    void makeRoom()
    {
        Files::FaultInjection::setHook(nullptr);
        if (m_isReal)
            ::unlink(Files::encodeName(fillerPath()).constData());
    }

    void makeReadOnly()
    {
        if (!m_isReal) {
            refuse(EROFS);
            return;
        }
        ::mount(nullptr, native().constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
            m_options.constData());
    }

    void makeWritable()
    {
        Files::FaultInjection::setHook(nullptr);
        if (m_isReal)
            ::mount(nullptr, native().constData(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, m_options.constData());
    }

private:
    QByteArray native() const { return Files::encodeName(m_path); }
    QString fillerPath() const { return m_path + QStringLiteral("/.filler"); }

    /// Every change on the disk fails with `code`, as the real one would.
    void refuse(int code)
    {
        const QString prefix = m_path + QLatin1Char('/');
        Files::FaultInjection::setHook([prefix, code](const char* step, const QString& path) {
            // A full disk still lets files go; a read-only one doesn't.
            if (path.startsWith(prefix) && !(code == ENOSPC && QByteArray(step) == "remove"))
                throw Files::FileError(QString::fromLatin1(step), path, code);
        });
    }

    QString m_path;
    QByteArray m_options;
    bool m_isReal = false;
};

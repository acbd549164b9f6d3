/*
 * Writes 4096 bytes under a 16-byte file size limit and checks for an EFBIG error with no partial
 * file left.
 */
#include "App/Shell/UnixSignals.h"
#include "Platform/Files/FileOperations.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

TEST(UnixSignals, AFileSizeLimitFailsTheWriteInsteadOfEndingTheApp)
{
    // The default action ends the process, so an inherited ignore can't make the test pass.
    const auto previous = std::signal(SIGXFSZ, SIG_DFL);
    UnixSignals signals;
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.png";
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Only the soft limit drops, so restoring it needs no privilege.
    limited.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int error = 0;
    try {
        // Without the signal ignored, this write would end the test process.
        Files::createExclusive(path, QByteArray(4096, 'x'));
    } catch (const Files::FileError& e) {
        error = e.code();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // Still 0 if nothing was thrown.
    EXPECT_EQ(error, EFBIG);
    EXPECT_FALSE(QFile::exists(path));
}

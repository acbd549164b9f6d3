// A close that reports an error has released its descriptor all the same (Linux): closing it again would close
// whatever file another thread opened under that number meanwhile. close() of our own (statically linked) code is
// wrapped here so that it can fail once, after really closing.
#include "FileErrors.h"
#include "Platform/Files/FileOperations.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

extern "C" int __real_close(int fd);

namespace {

int failNextCloses = 0;
std::set<int> closedAfterFailure;
int closesOfReleasedDescriptor = 0;

} // namespace

extern "C" int __wrap_close(int fd)
{
    if (closedAfterFailure.count(fd))
        ++closesOfReleasedDescriptor;
    const int result = __real_close(fd);
    if (failNextCloses > 0 && result == 0) {
        --failNextCloses;
        closedAfterFailure.insert(fd);
        errno = EIO;
        return -1;
    }
    return result;
}

TEST(FilesCloseFaults, AFailedCloseIsNeverFollowedByASecondOne)
{
    const struct {
        const char* name;
        std::function<void(const QString&)> write;
    } cases[] = {
        { "atomic replace", [](const QString& path) { Files::atomicReplace(path, "new"); } },
        { "exclusive create", [](const QString& path) { Files::createExclusive(path + ".new", "new"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/kept";
        Files::atomicReplace(path, "old");
        closedAfterFailure.clear();
        closesOfReleasedDescriptor = 0;
        failNextCloses = 1;
        EXPECT_EQ(FileErrors::errorOf([&] { c.write(path); }), EIO);
        failNextCloses = 0;
        EXPECT_EQ(closesOfReleasedDescriptor, 0);
        // Nothing half-done is left, and the file kept is as it was.
        EXPECT_EQ(FileErrors::contents(path), "old");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "kept" });
    }
}

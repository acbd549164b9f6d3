/*
 * Asks the loader for a library that does not exist and for an entry point that does not, and
 * checks the error thrown for each.
 */
#include "Platform/Async/ErrorText.h"
#include "Platform/Media/MediaBackend.h"

#include <gtest/gtest.h>

#include <cerrno>

// A missing or broken component reaches the user as a MediaError like any other, saying what was not there.
TEST(MediaBackend, AComponentThatCannotBeLoadedIsAMediaErrorThatNamesIt)
{
    struct Case {
        const char* module;
        const char* entry;
        const char* named;
    };
    for (const Case& c : { Case { "vantorelle-nothing", "vantorelle_media_backend", "libvantorelle-nothing.so" },
             Case { "vantorelle-media", "no_such_entry", "no_such_entry" } }) {
        SCOPED_TRACE(c.module);
        try {
            Media::loadBackend(c.module, c.entry);
            FAIL() << "loaded";
        } catch (const Media::MediaError& error) {
            EXPECT_EQ(error.domain(), Media::MediaError::posixDomain);
            // Both failures share this code, so only the message tells them apart: the first must
            // give the file name built from the module, the second the entry.
            EXPECT_EQ(error.code(), ELIBACC);
            EXPECT_FALSE(Async::systemCause(error.domain(), error.code()).isEmpty());
            EXPECT_TRUE(QString::fromStdString(error.what()).contains(QString::fromLatin1(c.named))) << error.what();
        }
    }
}

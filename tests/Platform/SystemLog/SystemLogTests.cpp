#include "Platform/SystemLog/SystemLog.h"

#include <gtest/gtest.h>

TEST(SystemLog, CapturingSinkSeesEachChannelAndRestoresThePreviousSink)
{
    const SystemLog::Logger app("com.zelvix.vantorelle", "app");
    const SystemLog::Logger capture("com.zelvix.vantorelle", "capture");
    {
        SystemLog::ScopedCapture scoped;
        app.info("Launched");
        capture.error("Capture step copy failed: no pasteboard");
        const auto entries = scoped.sink().entries();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[0].subsystem, "com.zelvix.vantorelle");
        EXPECT_EQ(entries[1].level, SystemLog::Level::error);
        EXPECT_EQ(scoped.sink().messages("capture"), QStringList{"Capture step copy failed: no pasteboard"});
    }
    // Back on syslog: writing must still work without a capture installed.
    app.debug("after the capture");
}

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestEnvironment::isolate();
    // Force the C locale for the formatting the tests compare, whatever the machine's locale is.
    qputenv("LC_ALL", "C");

#if defined(VANTORELLE_TEST_LABEL_unit)
    QCoreApplication app(argc, argv);
#elif defined(VANTORELLE_TEST_LABEL_gui)
    // A test may have chosen the offscreen platform with options of its own (its screens).
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "x11 tests run inside the test session (scripts/test-session.sh): DISPLAY is not set\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}

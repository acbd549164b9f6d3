/*
 * Checks against a live X11 desktop that the workspace names the active window's application,
 * brings an earlier one back to the front and notices processes and windows that do not exist. The
 * first test needs a running window manager: it shows two windows in turn and waits for the switch
 * before it goes on. The second works from made-up ids alone.
 */
#include "Platform/Workspace/Workspace.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

} // namespace

TEST(X11Workspace, FrontmostApplicationAndFocusReturn)
{
    Workspace::X11Workspace workspace;
    QWidget first;
    first.setWindowTitle("first");
    first.resize(200, 150);
    first.show();
    first.activateWindow();
    ASSERT_TRUE(TestEnvironment::waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->windowID == quint32(first.winId());
    })) << "the window manager never made the test window active";

    // Kept while the first window is active: activate needs this window id later, when the second
    // window is in front.
    const auto front = workspace.frontmostApplication();
    EXPECT_EQ(front->processID, workspace.ownProcessID());
    EXPECT_EQ(front->executableName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_FALSE(front->bundleIdentifier().isEmpty());
    EXPECT_FALSE(workspace.isTerminated(*front));

    QWidget second;
    second.setWindowTitle("second");
    second.resize(200, 150);
    second.move(400, 300);
    second.show();
    second.activateWindow();
    // Has to hold before activate is called; with the first window still in front, the last check
    // would pass without any switch.
    ASSERT_TRUE(TestEnvironment::waitUntil([&] { return workspace.frontmostApplication()->windowID == quint32(second.winId()); }));

    EXPECT_TRUE(workspace.activate(*front));
    EXPECT_TRUE(TestEnvironment::waitUntil([&] { return workspace.frontmostApplication()->windowID == quint32(first.winId()); }))
        << "the activation request did not bring the first window back";
}

TEST(X11Workspace, GoneApplicationsAndWindows)
{
    Workspace::X11Workspace workspace;
    Workspace::RunningApplication gone;
    gone.processID = 0x3ffffff; // above the kernel's largest possible pid
    EXPECT_TRUE(workspace.isTerminated(gone));

    Workspace::RunningApplication noWindow;
    noWindow.windowID = 0x7ffffff0;
    EXPECT_TRUE(workspace.isTerminated(noWindow));
    EXPECT_FALSE(workspace.activate(noWindow));
}

/*
 * Checks a tracker of which screen flows are running. One test takes a single tracker through
 * overlapping begins and ends while a lambda collects its signals. The order of the calls matters,
 * as the collected list is compared whole at the end.
 */
#include "App/Common/ScreenActivity.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

using Flow = ScreenActivity::Flow;

TEST(ScreenActivity, EachFlowIsKeptApartAndOnlyAChangeIsSignalled)
{
    ScreenActivity activity;
    QList<QPair<Flow, bool>> changes;
    QObject::connect(&activity, &ScreenActivity::runningChanged,
        [&](Flow flow, bool running) { changes.append({ flow, running }); });

    for (const Flow flow : { Flow::capturing, Flow::scrolling, Flow::recording })
        EXPECT_FALSE(activity.isBusyApartFrom(flow));

    activity.begin(Flow::recording);
    activity.begin(Flow::recording);
    EXPECT_TRUE(activity.isRunning(Flow::recording));
    EXPECT_FALSE(activity.isBusyApartFrom(Flow::recording));
    EXPECT_TRUE(activity.isBusyApartFrom(Flow::capturing));
    EXPECT_TRUE(activity.isBusyApartFrom(Flow::scrolling));

    activity.begin(Flow::capturing);
    activity.end(Flow::recording);
    EXPECT_TRUE(activity.isBusyApartFrom(Flow::recording));
    EXPECT_FALSE(activity.isBusyApartFrom(Flow::capturing));
    activity.end(Flow::capturing);
    // Neither a repeated end nor the end of a flow that never began may signal, so the list stays
    // at four entries.
    activity.end(Flow::capturing);
    activity.end(Flow::scrolling);
    EXPECT_FALSE(activity.isBusyApartFrom(Flow::scrolling));

    EXPECT_EQ(changes,
        (QList<QPair<Flow, bool>> {
            { Flow::recording, true }, { Flow::capturing, true }, { Flow::recording, false }, { Flow::capturing, false } }));
}

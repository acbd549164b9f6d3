/*
 * Checks the mapping from source time to file time in a recording with pauses. A timeline needs
 * its start set, then takes pause() and resume() in turn until finish() fixes the end. fileTime()
 * maps one moment and recordedParts() cuts a span, both leaving out paused time. The cases mostly
 * share one timeline, whose pause from 10 to 14 moves later moments 4 seconds forward in the file.
 */
#include "RecordingKit/RecordingTimeline.h"

#include <gtest/gtest.h>

using Media::MediaTime;
using Part = RecordingTimeline::Part;

namespace {

// With 600 units to the second, the whole and half seconds used here are exact, so times can be
// compared for equality.
MediaTime s(double seconds)
{
    return MediaTime::fromSeconds(seconds, 600);
}

std::string timelineText(const std::optional<MediaTime>& time)
{
    return time ? time->description().toStdString() : "none";
}

/// Started at 0, paused from 10 to 14.
RecordingTimeline pausedOnce()
{
    RecordingTimeline timeline;
    timeline.start = s(0);
    EXPECT_TRUE(timeline.pause(s(10)));
    EXPECT_TRUE(timeline.resume(s(14)));
    return timeline;
}

} // namespace

TEST(RecordingTimeline, FileTimesLeaveThePausesOut)
{
    RecordingTimeline timeline = pausedOnce();
    struct Case {
        double source;
        std::optional<double> file;
    };
    // A pause includes its first moment and excludes its last: 10 maps to nothing, while 14 maps
    // to 10, where the file left off. Later, 20 less 4 gives 16.
    const Case cases[] = { { -1, std::nullopt }, { 0, 0 }, { 9.5, 9.5 }, { 10, std::nullopt }, { 12, std::nullopt },
        { 14, 10 }, { 20, 16 } };
    for (const Case& c : cases) {
        const auto file = timeline.fileTime(s(c.source));
        EXPECT_EQ(file, c.file ? std::optional(s(*c.file)) : std::nullopt) << c.source << " -> " << timelineText(file);
    }
    // Only the part of the pause before the time asked counts, here 12 - 10 = 2.
    EXPECT_EQ(timeline.pausedDuration(s(12)), s(2));
    EXPECT_EQ(timeline.pausedDuration(s(30)), s(4));

    // An open pause counts up to the time asked; a finished timeline maps nothing from its end on.
    ASSERT_TRUE(timeline.pause(s(25)));
    // The closed pause gives 4 and the open one 27 - 25 = 2.
    EXPECT_EQ(timeline.pausedDuration(s(27)), s(6));
    EXPECT_TRUE(timeline.isPaused(s(12), false));
    // With true, the closed pause around 12 no longer counts, but the open one that holds 26 does.
    EXPECT_FALSE(timeline.isPaused(s(12), true));
    EXPECT_TRUE(timeline.isPaused(s(26), true));
    // Finishing during a pause ends the timeline where that pause began, and a later finish()
    // can't move the end.
    EXPECT_EQ(timeline.finish(s(30)), s(25));
    EXPECT_EQ(timeline.finish(s(40)), s(25));
    EXPECT_FALSE(timeline.fileTime(s(25)));
    EXPECT_EQ(timeline.fileTime(s(24)), s(20));

    // Without a start nothing can be mapped, so both queries come back empty.
    EXPECT_FALSE(RecordingTimeline().fileTime(s(1)));
    EXPECT_TRUE(RecordingTimeline().recordedParts(s(0), s(5)).isEmpty());
}

TEST(RecordingTimeline, RefusedPausesAndResumesChangeNothing)
{
    RecordingTimeline timeline = pausedOnce();
    // A full copy, so the comparison below would notice any trace a refused call leaves behind.
    const RecordingTimeline before = timeline;
    EXPECT_FALSE(timeline.resume(s(15)));  // running
    EXPECT_FALSE(timeline.pause(s(13)));   // before the last pause's end
    EXPECT_FALSE(timeline.pause(s(-1)));   // before the start
    EXPECT_EQ(timeline, before);

    ASSERT_TRUE(timeline.pause(s(20)));
    const RecordingTimeline paused = timeline;
    EXPECT_FALSE(timeline.pause(s(21)));   // already paused
    EXPECT_FALSE(timeline.resume(s(19)));  // before the pause began
    EXPECT_EQ(timeline, paused);

    RecordingTimeline notStarted;
    EXPECT_FALSE(notStarted.pause(s(1)));
    EXPECT_FALSE(notStarted.resume(s(1)));

    // The first end stands: a later pause is refused and finish(50) still answers 30.
    RecordingTimeline finished = pausedOnce();
    EXPECT_EQ(finished.finish(s(30)), s(30));
    EXPECT_FALSE(finished.pause(s(31)));
    EXPECT_EQ(finished.finish(s(50)), s(30));

    // Finishing before the start ends at the start.
    RecordingTimeline early;
    early.start = s(5);
    EXPECT_EQ(early.finish(s(2)), s(5));
}

TEST(RecordingTimeline, AnAudioSpanIsCutIntoItsRecordedParts)
{
    struct Case {
        const char* name;
        double from, to;
        QList<Part> parts;
    };
    // A part holds its source start, its source end and its start in the file. The span 9 to 15
    // loses 10 to 14, and the second part starts at file time 10, right where the first one stops.
    const Case cases[] = {
        { "across the pause", 9, 15, { Part { s(9), s(10), s(9) }, Part { s(14), s(15), s(10) } } },
        { "inside the pause", 11, 13, {} },
        { "before the start is cut to the start", -2, 1, { Part { s(0), s(1), s(0) } } },
        { "empty span", 5, 5, {} },
        { "backwards span", 6, 5, {} },
    };
    const RecordingTimeline timeline = pausedOnce();
    for (const Case& c : cases)
        EXPECT_EQ(timeline.recordedParts(s(c.from), s(c.to)), c.parts) << c.name;

    RecordingTimeline finished = pausedOnce();
    finished.finish(s(20));
    // The end at 20 cuts the span short, and 18 less the 4 paused seconds gives file time 14.
    EXPECT_EQ(finished.recordedParts(s(18), s(25)), (QList<Part> { Part { s(18), s(20), s(14) } }));

    RecordingTimeline open = pausedOnce();
    open.pause(s(16));
    // An open pause cuts like a closed one: nothing from 16 on is recorded, and 15 lies at 11 in
    // the file.
    EXPECT_EQ(open.recordedParts(s(15), s(25)), (QList<Part> { Part { s(15), s(16), s(11) } }));
}

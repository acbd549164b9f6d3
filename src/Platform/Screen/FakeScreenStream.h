#pragma once

#include "Platform/Screen/ScreenStream.h"

#include <QList>

namespace Screen {

/// A stream that produces nothing by itself: a test hands frames or a stop to its output, and sees what it was
/// asked to do.
class FakeScreenStream final : public ScreenStream {
public:
    FakeScreenStream(ContentFilter filter, StreamConfiguration configuration, ScreenStreamOutput* output)
        : filter(std::move(filter))
        , configuration(std::move(configuration))
        , output(output)
    {
    }

    void startCapture() override
    {
        if (startError)
            throw *startError;
        started = true;
    }

    void updateContentFilter(
        const ContentFilter& newFilter, std::function<void(std::optional<ScreenError>)> completion) override
    {
        filterUpdates.append(newFilter);
        filter = newFilter;
        if (completion)
            completion(updateError);
    }

    void stopCapture() override { stopped = true; }

    ContentFilter filter;
    StreamConfiguration configuration;
    ScreenStreamOutput* output;
    std::optional<ScreenError> startError;
    std::optional<ScreenError> updateError;
    QList<ContentFilter> filterUpdates;
    bool started = false;
    bool stopped = false;
};

} // namespace Screen

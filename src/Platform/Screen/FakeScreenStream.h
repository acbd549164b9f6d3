#pragma once

#include "Platform/Screen/ScreenStream.h"

#include <QList>

#include <memory>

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

    /// A stream for a component that owns its streams and lets go of one once stopped, working this fake, which
    /// the test keeps to look at afterwards.
    static std::unique_ptr<ScreenStream> handing(std::shared_ptr<FakeScreenStream> fake);
};

namespace detail {

class FakeScreenStreamHandle final : public ScreenStream {
public:
    explicit FakeScreenStreamHandle(std::shared_ptr<FakeScreenStream> fake)
        : m_fake(std::move(fake))
    {
    }
    void startCapture() override { m_fake->startCapture(); }
    void updateContentFilter(
        const ContentFilter& newFilter, std::function<void(std::optional<ScreenError>)> completion) override
    {
        m_fake->updateContentFilter(newFilter, std::move(completion));
    }
    void stopCapture() override { m_fake->stopCapture(); }

private:
    std::shared_ptr<FakeScreenStream> m_fake;
};

} // namespace detail

inline std::unique_ptr<ScreenStream> FakeScreenStream::handing(std::shared_ptr<FakeScreenStream> fake)
{
    return std::make_unique<detail::FakeScreenStreamHandle>(std::move(fake));
}

} // namespace Screen

#pragma once

#include "Platform/Audio/SoundCapture.h"

#include <memory>

namespace Audio {

/// A capture that records nothing by itself: a test hands sound or a failure to its output.
class FakeSoundCapture final : public SoundCapture {
public:
    FakeSoundCapture(SoundCaptureRequest request, SoundCaptureOutput* output)
        : request(std::move(request))
        , output(output)
    {
    }

    void start() override { started = true; }
    void stop() override { stopped = true; }

    SoundCaptureRequest request;
    SoundCaptureOutput* output;
    bool started = false;
    bool stopped = false;

    /// A capture for a component that owns its captures and lets go of one once stopped, working this fake, which
    /// the test keeps to look at afterwards.
    static std::unique_ptr<SoundCapture> handing(std::shared_ptr<FakeSoundCapture> fake);
};

namespace detail {

class FakeSoundCaptureHandle final : public SoundCapture {
public:
    explicit FakeSoundCaptureHandle(std::shared_ptr<FakeSoundCapture> fake)
        : m_fake(std::move(fake))
    {
    }
    void start() override { m_fake->start(); }
    void stop() override { m_fake->stop(); }

private:
    std::shared_ptr<FakeSoundCapture> m_fake;
};

} // namespace detail

inline std::unique_ptr<SoundCapture> FakeSoundCapture::handing(std::shared_ptr<FakeSoundCapture> fake)
{
    return std::make_unique<detail::FakeSoundCaptureHandle>(std::move(fake));
}

} // namespace Audio

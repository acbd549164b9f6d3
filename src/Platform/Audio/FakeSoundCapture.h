#pragma once

#include "Platform/Audio/SoundCapture.h"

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
};

} // namespace Audio

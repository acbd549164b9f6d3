#pragma once

#include "Platform/Media/AssetWriter.h"

#include <QList>

#include <functional>

namespace Media {

/// An asset writer that keeps what it was given, for tests. It takes every sample unless a test says otherwise,
/// and completes at once when asked to finish (or when the test calls `complete`, with `holdsFinish`).
class FakeAssetWriter final : public AssetWriter {
public:
    explicit FakeAssetWriter(AssetWriterSettings settings)
        : settings(std::move(settings))
        , audio(this->settings.audio.size())
        , audioFinished(this->settings.audio.size(), false)
    {
    }

    Status status() const override { return state; }
    std::optional<MediaError> error() const override { return failure; }

    void startSession(const MediaTime& sourceTime) override { sessionStart = sourceTime; }

    bool appendVideo(const VideoSample& sample) override
    {
        if (state != Status::writing || !acceptsVideo)
            return false;
        video.append(sample);
        return true;
    }

    bool appendAudio(int track, const SampleBuffer& sample) override
    {
        if (state != Status::writing || track < 0 || track >= audio.size())
            return false;
        if (acceptsAudio && !acceptsAudio(track))
            return false;
        audio[track].append(sample);
        return true;
    }

    void markVideoAsFinished() override { videoFinished = true; }
    void markAudioAsFinished(int track) override
    {
        if (track >= 0 && track < audioFinished.size())
            audioFinished[track] = true;
    }
    void endSession(const MediaTime& sourceTime) override { sessionEnd = sourceTime; }

    void finishWriting(std::function<void()> completion) override
    {
        finishAsked = true;
        pendingCompletion = std::move(completion);
        if (!holdsFinish)
            complete();
    }

    /// Ends a finish that `holdsFinish` kept waiting: completed, or failed with `failure` when one is set.
    void complete()
    {
        if (state == Status::writing)
            state = failure ? Status::failed : Status::completed;
        if (auto completion = std::exchange(pendingCompletion, nullptr))
            completion();
    }

    void cancelWriting() override
    {
        cancelled = true;
        if (state == Status::writing)
            state = Status::cancelled;
    }

    /// What a writer does when its file cannot be written any more.
    void failWith(const MediaError& error)
    {
        failure = error;
        state = Status::failed;
    }

    AssetWriterSettings settings;
    Status state = Status::writing;
    std::optional<MediaError> failure;
    std::optional<MediaTime> sessionStart;
    std::optional<MediaTime> sessionEnd;
    QList<VideoSample> video;
    QList<QList<SampleBuffer>> audio;
    bool videoFinished = false;
    QList<bool> audioFinished;
    bool finishAsked = false;
    bool cancelled = false;

    bool acceptsVideo = true;
    /// Asked for each audio append; none takes everything.
    std::function<bool(int track)> acceptsAudio;
    bool holdsFinish = false;
    std::function<void()> pendingCompletion;
};

/// Makes fake writers and remembers every attempt.
class FakeAssetWriterFactory final : public AssetWriterFactory {
public:
    struct Attempt {
        AssetWriterSettings settings;
        bool checkSettings = false;
    };

    std::unique_ptr<AssetWriter> startWriting(const AssetWriterSettings& settings, bool checkSettings) override
    {
        attempts.append(Attempt { settings, checkSettings });
        if (failingAttempts > 0) {
            --failingAttempts;
            throw MediaError(MediaError::posixDomain, 28, QStringLiteral("no space"));
        }
        if (checkSettings && refusesConstantQuality
            && settings.video.rateControl == VideoSettings::RateControl::constantQuality)
            throw MediaError(MediaError::mediaDomain, MediaError::unknown);
        auto writer = std::make_unique<FakeAssetWriter>(settings);
        last = writer.get();
        if (configure)
            configure(*writer);
        return writer;
    }

    QList<Attempt> attempts;
    bool refusesConstantQuality = false;
    int failingAttempts = 0;
    /// Runs on each new writer before it is handed out.
    std::function<void(FakeAssetWriter&)> configure;
    /// The newest writer made (owned by whoever asked for it).
    FakeAssetWriter* last = nullptr;
};

} // namespace Media

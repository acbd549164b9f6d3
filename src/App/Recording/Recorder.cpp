/*
 * Ties the recording flow's interfaces to the recording engine and adds no recording logic of its
 * own. makeRecorder() wraps one engine recorder per request, and the wrapper passes its calls
 * straight on, while the provider's remaining calls warm the engine up or read finished files.
 * Loading the media component and decoding a card's picture are moved to other threads, so the
 * caller does not wait for them.
 */
#include "App/Recording/Recorder.h"

#include "Platform/Async/Run.h"
#include "Platform/Files/FileNames.h"
#include "Platform/Media/MediaBackend.h"
#include "Platform/Media/MovieFrame.h"
#include "Platform/Screen/ScreenStream.h"
#include "RecordingKit/RecordingFiles.h"
#include "RecordingKit/ScreenRecorder.h"

#include <QThreadPool>

namespace {

/// The engine's recorder behind the flow's seam; the engine does the work, this only holds it.
class EngineRecorder final : public Recorder {
public:
    explicit EngineRecorder(const Request& request)
        : m_recorder(request.target, request.preferences, request.options, request.url, request.microphoneID,
            request.ownProcessID)
    {
    }

    QUrl url() const override { return m_recorder.url(); }
    QList<VideoFileWriter::AudioSource> audioSources() const override { return m_recorder.audioSources(); }
    void setLog(std::function<void(const QString&)> log) override { m_recorder.log = std::move(log); }
    void setOnInterruption(std::function<void(const RecordingError&)> onInterruption) override
    {
        m_recorder.onInterruption = std::move(onInterruption);
    }
    // The engine's own task is handed out, so its exceptions reach whoever awaits it. The recorder
    // it works on is a member here, so keep this object until the task is done.
    QCoro::Task<> prepare() override { return m_recorder.prepare(); }
    QCoro::Task<> waitForFirstFrame(Async::Duration limit) override { return m_recorder.waitForFirstFrame(limit); }
    QCoro::Task<> begin() override { return m_recorder.begin(); }
    QCoro::Task<bool> pause() override { return m_recorder.pause(); }
    QCoro::Task<bool> resume() override { return m_recorder.resume(); }
    QCoro::Task<> keepOwnWindows(QSet<quint32> windows) override { return m_recorder.keepOwnWindows(std::move(windows)); }
    QCoro::Task<QMap<VideoFileWriter::AudioSource, VideoFileWriter::AudioArrival>> audioArrival() override
    {
        return m_recorder.audioArrival();
    }
    QCoro::Task<VideoFileWriter::Summary> finish() override { return m_recorder.finish(); }
    QCoro::Task<> discard() override { return m_recorder.discard(); }

private:
    ScreenRecorder m_recorder;
};

} // namespace

std::shared_ptr<Recorder> EngineRecorders::makeRecorder(const Recorder::Request& request)
{
    return std::make_shared<EngineRecorder>(request);
}

void EngineRecorders::prewarm()
{
    Screen::prepareStreamMemory();
    // Only the loading matters, so the result is dropped. The exception is caught because one that
    // left a pool thread's task would end the program.
    QThreadPool::globalInstance()->start([] {
        try {
            (void)Media::backend();
        } catch (const std::exception&) {
        }
    });
}

QCoro::Task<RecorderProviding::CardPicture> EngineRecorders::readCard(QUrl file)
{
    // The path is worked out before the switch of threads and moved into the lambda, so the worker
    // shares nothing with the caller. If the picture cannot be read, the length is not tried.
    auto reading = Async::onWorker([path = Files::localPath(file)]() {
        CardPicture picture;
        picture.image = Media::firstVideoFrame(path, QSize(480, 480));
        picture.duration = Media::movieDuration(path);
        return picture;
    });
    co_return co_await reading;
}

QCoro::Task<bool> EngineRecorders::isPlayable(QUrl file)
{
    return RecordingFiles::isPlayable(std::move(file));
}

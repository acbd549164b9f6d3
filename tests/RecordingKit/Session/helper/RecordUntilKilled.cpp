// Records the whole first display with the system's sound and the test session's microphone into FILE until it is
// killed, as a crashing app would leave a recording behind.
//   record-until-killed FILE
// Prints "recording" once the recording has begun.
#include "Platform/Screen/ScreenSource.h"
#include "RecordingKit/ScreenRecorder.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<> record(ScreenRecorder* recorder)
{
    auto preparing = recorder->prepare();
    co_await preparing;
    auto waiting = recorder->waitForFirstFrame(std::chrono::seconds(1));
    co_await waiting;
    auto beginning = recorder->begin();
    co_await beginning;
    std::printf("recording\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const Screen::Monitor display = Screen::makeX11ScreenSource()->shareableContent(false).displays.first();
    RecordingPreferences preferences;
    preferences.frameRate = RecordingFrameRate::thirty;
    preferences.resolution = RecordingResolution::sharp;
    preferences.recordsSystemAudio = true;
    ScreenRecorder recorder(*RecordingTarget::wholeDisplay(display.displayID, QRectF(display.nativeRect), 1),
        preferences, {}, QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])), QStringLiteral("vantorelle_microphone"),
        qint32(QCoreApplication::applicationPid()));
    auto running = record(&recorder);
    return app.exec();
}

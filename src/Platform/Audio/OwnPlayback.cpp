/*
 * Keeps an atomic count of monitor captures: with two running, ending one still leaves playback
 * silenced.
 */
#include "Platform/Audio/OwnPlayback.h"

#include <atomic>

namespace Audio::OwnPlayback {

namespace {

std::atomic<int> monitorCaptures { 0 };

} // namespace

void monitorCaptureRunning(bool running) { monitorCaptures += running ? 1 : -1; }

bool isSilenced() { return monitorCaptures.load() > 0; }

} // namespace Audio::OwnPlayback

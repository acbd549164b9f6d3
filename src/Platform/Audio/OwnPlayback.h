#pragma once

namespace Audio {

/// Whether this process's own playback is heard in the output's monitor. PulseAudio's monitor of an output carries
/// everything played on it and cannot leave one client's streams out, so while a capture of the computer's sound
/// runs the app's own playback plays silence: it stays out of the recording, at the price of not being heard.
namespace OwnPlayback {

/// A capture of what the default output plays began (true) or ended (false).
void monitorCaptureRunning(bool running);
/// Whether playback is to be silent now.
bool isSilenced();

} // namespace OwnPlayback

} // namespace Audio

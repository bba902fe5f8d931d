#pragma once
// ALSA and JACK write dozens of lines to stderr while PortAudio probes the
// machine's devices (unknown PCM cards, no JACK server running, ...). None of
// it is news to the user. Call before Pa_Initialize(); idempotent, any thread.
namespace nivora::audio {

void QuietAudioLibraries();

} // namespace nivora::audio

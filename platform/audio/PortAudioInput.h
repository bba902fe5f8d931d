#pragma once
// The default audio input of the machine, through PortAudio (on Linux: ALSA's
// default device, which a desktop routes to its sound server).
//
// Opening initialises PortAudio for as long as the input lives (PortAudio
// counts its initialisations, so several inputs may be open). The stream asks
// for short periods, so that little audio waits in the sound server, and its
// callback only copies into the ring. Stop() keeps taking frames until the
// input has delivered those captured up to the moment of the call (by the
// stream's ADC timestamps), cuts the last buffer there, then closes the stream.
#include "platform/audio/CaptureInput.h"

#include <memory>
#include <string>

namespace nivora::audio {

// Null (with why) when PortAudio cannot start or the machine has no input.
std::unique_ptr<CaptureInput> OpenPortAudioInput(std::string& why);

} // namespace nivora::audio

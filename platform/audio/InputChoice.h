#pragma once
// Private to platform/ (tests and benchmarks include it; the program does not).
// Test seam: which input OpenCaptureInput() opens, for the whole process.
// The product never calls these and always opens the default input: the sound
// server when one answers, else PortAudio. Tests and benchmarks choose another
// before they open a device; UseDefaultInput() is the product's default and the
// reset. Not meant to change while a device is open.
#include "SignalShape.h"

namespace nivora::audio {

void UseDefaultInput();
// PortAudio, as on a machine where no sound server answers.
void UsePortAudioInput();
void UseSignalInput(const SignalShape& shape);
// OpenCaptureInput() then fails as it does on a machine without an input.
void UseNoInput();

} // namespace nivora::audio

#pragma once
// Test seam: which input OpenCaptureInput() opens, for the whole process.
// The product never calls these and always captures from the default input
// through PortAudio. Tests and benchmarks choose the signal input, or no input
// at all, before they open a device. Not meant to change while a device is open.
#include "SignalShape.h"

namespace nivora::audio {

void UseDefaultInput();
void UseSignalInput(const SignalShape& shape);
// OpenCaptureInput() then fails as it does on a machine without an input.
void UseNoInput();

} // namespace nivora::audio

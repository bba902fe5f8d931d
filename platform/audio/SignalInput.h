#pragma once
// The signal input: a known waveform made in-process, for tests and benchmarks.
// Always built; chosen with InputChoice.h. The product never uses it.
// Its thread sleeps to keep a real-time pace; Stop() ends delivery with the
// frames whose time had come when it was called.
#include "platform/audio/CaptureInput.h"
#include "SignalShape.h"

#include <memory>

namespace nivora::audio {

std::unique_ptr<CaptureInput> MakeSignalInput(const SignalShape& shape);

} // namespace nivora::audio

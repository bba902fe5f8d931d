#pragma once
// Private to platform/audio (the program never includes it).
//
// The sound server's default source, captured as a native client of the
// server through libpulse (PulseAudio, or PipeWire's PulseAudio service).
//
// Opening connects to the server, never starting one, and fails at once when
// none is there, so the caller can fall back on PortAudio; a server that takes
// the connection and does not answer (one still starting) is the input all
// the same. Starting never waits for a connection: without an answering one
// the take starts at once, silent until a server answers at the address; a
// stream the server has not set up within 2 s is asked for again the same
// way. A take stopped while no server answers still spans its record to its
// stop. The stream names itself as the program (name, icon, desktop id, a recording role) and pins no
// source, so a source the user moves it to in the desktop's sound settings is
// the one the server gives it on the next take.
//
// Threads: libpulse's threaded main loop runs every callback. Its read
// callback only copies into the ring; the writer drains it. A server that goes
// away mid-take is reconnected from that thread on a short timer, and the time
// it was gone becomes silence in the take (counted as absent frames, apart
// from frames lost because capture fell behind), so the take keeps its
// timeline; so does the time a move to another source takes (the take's
// source pulled out, and the server moving the stream to what is left).
#include "platform/audio/CaptureInput.h"

#include <memory>
#include <string>

namespace nivora::audio {

// Null (with why) when no sound server answers.
std::unique_ptr<CaptureInput> OpenPulseInput(std::string& why);

} // namespace nivora::audio

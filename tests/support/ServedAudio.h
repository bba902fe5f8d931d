#pragma once
// What the sound server handed this process's capture, byte for byte: the
// audio of every pa_stream_peek (libpulse) and of every PortAudio input
// callback while a ServedAudio lives. PipeWire at times hands one recorder
// of a source a quantum of digital silence that another recorder of the
// same source, beside it, does not get (a graph cycle that stumbled); only
// what the capture itself was handed tells such a gap apart from one the
// capture made. The program that uses it links ServedAudio.cpp, whose
// definitions of the two library calls stand before the libraries' own.
#include "tests/support/WavCheck.h"

#include <chrono>
#include <utility>

namespace nivora::test {

class ServedAudio {
public:
    // Keeps what is handed from now on; one at a time.
    ServedAudio();
    ~ServedAudio();
    ServedAudio(const ServedAudio&) = delete;
    ServedAudio& operator=(const ServedAudio&) = delete;

    using Clock = std::chrono::steady_clock;

    // What was handed so far, in the first stream's format; empty (no
    // frames) when nothing was, or when streams of other formats or of
    // other than 16-bit samples were handed audio too. Only what was
    // handed at moments in [from, to) when those are given.
    WavContents Contents(Clock::time_point from = Clock::time_point::min(),
                         Clock::time_point to = Clock::time_point::max()) const;

    // The server's pace, for a test's note: the least lateness of what
    // was handed (its time after the first piece, less the audio handed by
    // then, in seconds) over the first second of pieces and over the pieces
    // handed in [from, to). A server whose lateness fell between the two
    // handed its audio that much earlier at the end than at the start.
    std::pair<double, double> LeastLateness(Clock::time_point from, Clock::time_point to) const;
};

} // namespace nivora::test

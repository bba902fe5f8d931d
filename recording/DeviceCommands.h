#pragma once
// Every command string the program sends to the recording device, byte for
// byte, in one place. The blanks are part of the vocabulary: the clock stops
// the take with two blanks after "stop", the stop, OK and Cancel handlers with
// one; the save verbs differ the same way. Send them with mciSendStringA
// (platform/mci/Mci.h), without a return buffer and without a callback window.
#include "platform/framework/Framework.h"
#include "platform/mci/Mci.h"

// Sends `command` as described above; 0 on success.
inline MCIERROR SendDeviceCommand(LPCSTR command)
{
    return mciSendStringA(command, nullptr, 0, nullptr);
}

// The probe that arming opens, asks for the form's format and closes.
inline constexpr char kTestFileAlias[] = "TestFile";
inline constexpr char kOpenTestFile[] = "open new type waveaudio alias TestFile";
inline constexpr char kCloseTestFile[] = "close TestFile";

// The device that records the take.
inline constexpr char kWaveFileAlias[] = "WaveFile";
inline constexpr char kOpenWaveFile[] = "open new type waveaudio alias WaveFile";
inline constexpr char kRecordWaveFile[] = "record WaveFile";
inline constexpr char kStopWaveFile[] = "stop WaveFile";       // stop, OK and Cancel handlers
inline constexpr char kStopWaveFileAtEnd[] = "stop  WaveFile"; // the clock, at the end second
inline constexpr char kCloseWaveFile[] = "close WaveFile";

// The save verbs; the path follows them directly.
inline constexpr char kSaveVerbOneBlank[] = "save WaveFile ";
inline constexpr char kSaveVerbTwoBlanks[] = "save  WaveFile ";
// Every attempt after a refused one, whoever made the first.
inline constexpr const char* kSaveVerbRetry = kSaveVerbTwoBlanks;

// "set <alias> bitspersample <bits> channels <channels> samplespersec <rate>",
// the values appended as they are (the rate text unchecked: the device judges
// it), e.g. "set WaveFile bitspersample 16 channels 2 samplespersec 44100".
CString BuildFormatCommand(LPCSTR alias, const CString& bits, const CString& channels,
                           const CString& rate);

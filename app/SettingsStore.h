#pragma once
// The settings kept between runs: the form of the main dialog, in the
// application's settings file (CWinApp's profile operations).
//
// One section, spelt "Pelnaro_Section" in some calls and "pelnaro_section"
// in others; names match without regard to case, so both reach the same
// section, whose header keeps the spelling of the write that created it.
// Keys: pass (folder), start and end (packed times), sprate, bitrate,
// channels (format texts, stored as typed). Every call goes to the file;
// nothing is cached. Read and write failures are silent: a read gives the
// key's default, a failed write leaves the file as it was.
#include "platform/framework/Framework.h"
#include "recording/RecorderState.h"

// hour * 10000 + minute * 100 + second, in 32-bit two's-complement
// arithmetic: values out of any sensible range wrap around, as the stored
// integer always did, rather than overflow.
int PackTime(const TimeOfDay& t);

// The inverse for hour >= 0 and minute, second in 0..99; division truncates
// toward zero, so -1 gives 0:00:-1 and -10000 gives -1:00:00.
TimeOfDay UnpackTime(int value);

// The stored start and end times (default 0:00:00).
TimeOfDay ReadStartTime();
TimeOfDay ReadEndTime();

// The stored texts, or their defaults: "c:\", "11025", "8", "モノラル".
CString ReadFolder();
CString ReadRate();
CString ReadBits();
CString ReadChannels();

// Writes all six keys, in the order pass, start, end, sprate, bitrate,
// channels; the times are the schedule's, packed. Results are ignored.
void WriteSettings(const CString& folder, const ArmedSchedule& schedule, const CString& rate,
                   const CString& bits, const CString& channels);

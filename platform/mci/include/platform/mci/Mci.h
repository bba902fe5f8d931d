#pragma once
// The media command-string interface: one function that takes a command such
// as "record WaveFile" and returns 0 when it has been carried out, or one of
// the error codes below. The vocabulary (verbs and keywords without regard to
// case, words separated by one or more blanks):
//
//   open new type waveaudio alias <alias>
//   set <alias> [bitspersample 8|16] [channels 1|2] [samplespersec <rate>]
//   record <alias>      stop <alias>      close <alias>
//   save <alias> <path> (the path is the rest of the command, blanks included)
//
// A waveaudio device records from the machine's default audio input into a
// take held by its alias until it is closed; see WaveDevice.h for what each
// command does. Called from one thread at a time (the program's UI thread);
// every command but record has finished its work when the call returns.
// No return text and no notifications are given: returnString, when given,
// receives an empty string, and callback is ignored.
#include "platform/wintypes.h"

// The command's verb, or one of its keywords, is unknown, missing or repeated.
inline constexpr MCIERROR kMciErrUnknownCommand = 0x0101;
// The command names no alias, or one that is not open.
inline constexpr MCIERROR kMciErrUnknownAlias = 0x0102;
// open names an alias that is already open.
inline constexpr MCIERROR kMciErrAliasInUse = 0x0103;
// A value is malformed, or the input cannot capture in the format asked for.
inline constexpr MCIERROR kMciErrBadValue = 0x0104;
// save before anything was recorded.
inline constexpr MCIERROR kMciErrNothingToSave = 0x0105;
// The file cannot be written: unmapped drive, missing folder, no permission,
// disk full, a folder in the file's place. Nothing is left behind.
inline constexpr MCIERROR kMciErrCannotWrite = 0x0106;
// There is no audio input, or it cannot start capturing.
inline constexpr MCIERROR kMciErrNoInputDevice = 0x0107;
// set would change the format of a device that is recording or holds a take.
inline constexpr MCIERROR kMciErrDeviceBusy = 0x0108;

MCIERROR mciSendStringA(LPCSTR command, LPSTR returnString, UINT returnLength, HWND callback);

// A short English name for an error code ("unknown alias"), for diagnostics
// and test messages; "success" for 0.
const char* MciErrorName(MCIERROR error);

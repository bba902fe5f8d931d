#pragma once
// The pieces of a save command: the file name a take is saved under and the
// command that saves it into a folder.
#include "platform/framework/Framework.h"

// The local date and time of `moment` as "%y_%m%d_%H%M_%S" followed by
// ".wav": always 19 characters, e.g. 01_0315_2305_07.wav.
CString TakeFileName(CTime moment);

// `folder` + a backslash + `fileName`, joined without anything between
// them: the path a take is saved to. The folder is used as typed (unquoted,
// untrimmed); the backslash is left out only when the folder already ends in
// one. Texts are UTF-8, in which no character but the backslash itself holds
// the byte 0x5C, so looking at the last byte is looking at the last
// character.
CString SavePath(const CString& folder, const CString& fileName);

// `verb` + the save path of `fileName` in `folder`.
CString BuildSaveCommand(LPCSTR verb, const CString& folder, const CString& fileName);

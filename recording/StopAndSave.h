#pragma once
// Ending a running recording by hand, with the offer to keep what was
// recorded so far. Shared by the stop button and by leaving the dialog.
#include "platform/framework/Framework.h"

class CRecorderDlg;

// Ends the take that WaveFile is recording: clears g_recording, stops the
// device, asks whether to save the take and, on a yes, reads the form and
// saves it with SaveTake named after the moment of the answer, `firstVerb`
// starting the first save command. Closes the device whatever the answer and
// whether or not the save succeeded.
// Contract: UI thread; only while g_recording is 1; the caller has killed the
// clock timer, so no tick runs during the question or the save.
void StopAndSaveTake(CRecorderDlg& dlg, LPCSTR firstVerb);

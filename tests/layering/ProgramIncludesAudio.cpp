// Capture is the device's business, not the program's.
#include "platform/audio/Recorder.h"

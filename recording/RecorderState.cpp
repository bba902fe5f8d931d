#include "recording/RecorderState.h"

ArmedSchedule g_schedule;
int g_recording = 0;
CString g_channelCount;

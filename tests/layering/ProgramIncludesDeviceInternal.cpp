// The device is reached through command strings only.
#include "platform/mci/WaveDevice.h"

// Everything the program may name: the framework, the device's command
// strings, and its own folders.
#include "app/SettingsStore.h"
#include "platform/framework/Framework.h"
#include "platform/mci/Mci.h"
#include "recording/DeviceCommands.h"
#include "ui/RecorderDlg.h"

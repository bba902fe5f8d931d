// The platform never names the program.
#include "ui/RecorderDlg.h"

#pragma once
// The application framework the program is written against: the only
// framework header the program includes (besides platform/wintypes.h).
#include "platform/wintypes.h"
#include "platform/framework/WinDefs.h"
#include "platform/framework/Clock.h"
#include "platform/framework/CString.h"
#include "platform/framework/CTime.h"
#include "platform/framework/MessageMap.h"
#include "platform/framework/Gdi.h"
#include "platform/framework/Menu.h"
#include "platform/framework/Wnd.h"
#include "platform/framework/Dialog.h"
#include "platform/framework/Controls.h"
#include "platform/framework/DataExchange.h"
#include "platform/framework/Resources.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/HelpViewer.h"
#include "platform/framework/UserSeam.h"

#pragma once
// CRecorderApp: the application object. Its one job is InitInstance, which
// runs the main dialog as the program's whole lifetime.
#include "platform/framework/Framework.h"

class CRecorderApp : public CWinApp {
public:
    CRecorderApp();
    ~CRecorderApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

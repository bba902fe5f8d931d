#pragma once
// The help viewer stand-in. No help file ships with the program; when the
// requested file does not exist the request fails and the caller shows its
// failure message. An existing file is handed to the desktop's viewer.
#include "platform/framework/WinDefs.h"

#include <functional>
#include <string>

// Asks for `data` (a topic number with HELP_CONTEXT) in `helpFile`. TRUE
// when a viewer took the request.
BOOL WinHelpA(HWND owner, LPCSTR helpFile, UINT command, ULONG_PTR data);

namespace nivora {

struct HelpRequest {
    std::string helpFile;
    UINT command;
    ULONG_PTR data;
};

// Lets a test see every request before it is carried out; an empty function
// removes the observer.
void SetHelpObserverForTesting(std::function<void(const HelpRequest&)> observer);

} // namespace nivora

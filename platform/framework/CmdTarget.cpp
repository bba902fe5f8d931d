/*
 * Root of the message-map chain, and dispatch that walks the maps from the most derived class to
 * its bases through pfnGetBaseMap.
 */
#include "platform/framework/MessageMap.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The entry with a null handler is the sentinel that ends every entry list. The root map has
    // no base, so each walk stops here.
    static const AFX_MSGMAP_ENTRY noEntries[] = { { 0, 0, 0, 0, nullptr } };
    static const AFX_MSGMAP rootMap = { nullptr, &noEntries[0] };
    return &rootMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

// The first entry that is a command with this notification code and whose id range holds nID wins.
// Its handler gets nID and nCode packed as MAKEWPARAM.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
            if (entry->nMessage == WM_COMMAND && entry->nCode == static_cast<UINT>(nCode)
                && nID >= entry->nID && nID <= entry->nLastID) {
                entry->pfn(this, MAKEWPARAM(nID, nCode), 0);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CCmdTarget::DispatchMapMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry) {
            // Only non-command messages are matched, and only by message number. The first match
            // writes its handler's result.
            if (entry->nMessage == message && message != WM_COMMAND) {
                *result = entry->pfn(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

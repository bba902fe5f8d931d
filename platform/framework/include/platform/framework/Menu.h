#pragma once
// Menus: CMenu and the window menu (system menu) of a top-level window.
//
// A menu is a flat list of entries: text entries that carry a command and
// separators; submenus, bitmaps and owner-drawn entries do not exist here.
// Texts are UTF-8; "&" marks the access key ("&&" is a literal "&") and a
// tab separates the text from its shortcut's name.
//
// CWnd::GetSystemMenu(FALSE) gives the window menu of a dialog whose
// template has WS_SYSMENU, nullptr for any other window. It starts with the
// standard entries (SystemMenu.cpp); the window owns it and it lives as long
// as the window. The menu opens with Alt+Space or a right click on the
// dialog's background, and the entry chosen reaches the window as
// WM_SYSCOMMAND with the entry's command and lParam 0. Everything here runs
// on the user-interface thread.
#include "platform/framework/CString.h"
#include "platform/framework/WinDefs.h"

#include <string>
#include <vector>

struct HMENU__;
using HMENU = HMENU__*;

// AppendMenu flags and menu entry states.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BITMAP = 0x0004;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_OWNERDRAW = 0x0100;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// The answer of GetMenuState, EnableMenuItem and GetMenuItemID for an entry
// that does not exist.
constexpr UINT kNoMenuEntry = 0xFFFFFFFF;

class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // The handle of this menu; valid while the object lives.
    HMENU m_hMenu;
    static CMenu* FromHandle(HMENU hMenu);  // nullptr for nullptr

    // Adds an entry at the end: MF_SEPARATOR (id and text ignored), or
    // MF_STRING with `nIDNewItem` and `lpszNewItem`, optionally MF_GRAYED,
    // MF_DISABLED, MF_CHECKED. FALSE, and nothing added, for a text entry
    // without text and for the kinds that do not exist here (MF_POPUP,
    // MF_BITMAP, MF_OWNERDRAW).
    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr);

    UINT GetMenuItemCount() const;
    // The command of the entry at `nPos`; 0 for a separator, kNoMenuEntry
    // past the end.
    UINT GetMenuItemID(int nPos) const;
    // The entry's text; 0 and "" for a separator or a missing entry.
    // `nFlags`: MF_BYCOMMAND (the first entry with that command) or
    // MF_BYPOSITION.
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
    // MF_GRAYED, MF_DISABLED, MF_CHECKED and MF_SEPARATOR of the entry, or
    // kNoMenuEntry.
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    // `nEnable`: MF_BYCOMMAND or MF_BYPOSITION with MF_ENABLED, MF_GRAYED or
    // MF_DISABLED. Returns the previous MF_GRAYED | MF_DISABLED bits, or
    // kNoMenuEntry when there is no such entry.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);

    // Removes every entry (the framework's reset of a window menu).
    void RemoveAll();

private:
    struct Entry {
        UINT flags;
        UINT id;
        std::string text;
    };
    const Entry* Find(UINT item, UINT flags) const;
    std::vector<Entry> m_entries;
};

// The platform functions that CMenu and CWnd::GetSystemMenu wrap.
BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
// bRevert FALSE: the window's menu (nullptr when it has none). TRUE: puts the
// standard entries back and returns nullptr.
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);

// CMenu: a flat list of menu entries.
#include "platform/framework/Menu.h"

namespace {

// Only these state bits of a text entry's flags are stored; any other bit passed in is dropped.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;
// Submenus, bitmaps and owner-drawn entries are refused: AppendMenu returns FALSE for them.
constexpr UINT kUnsupported = MF_POPUP | MF_BITMAP | MF_OWNERDRAW;

} // namespace

// The handle is the object's own address, so FromHandle only casts it back; it is usable only
// while this CMenu lives.
CMenu::CMenu() : m_hMenu(reinterpret_cast<HMENU>(this)) {}

CMenu::~CMenu() = default;

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    return reinterpret_cast<CMenu*>(hMenu);
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCSTR lpszNewItem)
{
    if (nFlags & kUnsupported)
        return FALSE;
    if (nFlags & MF_SEPARATOR) {
        // A separator keeps neither id nor text, and lookups by id skip it.
        m_entries.push_back(Entry{ MF_SEPARATOR, 0, std::string() });
        return TRUE;
    }
    if (!lpszNewItem)
        return FALSE;
    m_entries.push_back(Entry{ nFlags & kStateBits, static_cast<UINT>(nIDNewItem), lpszNewItem });
    return TRUE;
}

UINT CMenu::GetMenuItemCount() const
{
    return static_cast<UINT>(m_entries.size());
}

UINT CMenu::GetMenuItemID(int nPos) const
{
    // Positions out of range, negative ones included, give kNoMenuEntry instead of an id.
    if (nPos < 0 || static_cast<size_t>(nPos) >= m_entries.size())
        return kNoMenuEntry;
    return m_entries[static_cast<size_t>(nPos)].id;
}

const CMenu::Entry* CMenu::Find(UINT item, UINT flags) const
{
    // With MF_BYPOSITION `item` is an index; otherwise the first non-separator entry with that id
    // matches, so of duplicate ids the earliest wins.
    if (flags & MF_BYPOSITION)
        return item < m_entries.size() ? &m_entries[item] : nullptr;
    for (const Entry& entry : m_entries) {
        if (!(entry.flags & MF_SEPARATOR) && entry.id == item)
            return &entry;
    }
    return nullptr;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    const Entry* entry = Find(nIDItem, nFlags);
    // An unknown item leaves an empty string and returns length 0.
    rString = entry ? entry->text : std::string();
    return rString.GetLength();
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const
{
    const Entry* entry = Find(nID, nFlags);
    return entry ? entry->flags : kNoMenuEntry;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    // Find is const, so the cast lets the same lookup serve a change; MF_BYPOSITION in nEnable
    // picks by index here too.
    auto* entry = const_cast<Entry*>(Find(nIDEnableItem, nEnable));
    if (!entry)
        return kNoMenuEntry;
    // Only the gray and disabled bits are returned and replaced; a check mark stays as it was.
    const UINT previous = entry->flags & (MF_GRAYED | MF_DISABLED);
    entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (nEnable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

void CMenu::RemoveAll()
{
    m_entries.clear();
}

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem)
{
    CMenu* menu = CMenu::FromHandle(hMenu);
    // A null handle casts to a null CMenu and gives FALSE.
    return menu ? menu->AppendMenu(uFlags, uIDNewItem, lpNewItem) : FALSE;
}

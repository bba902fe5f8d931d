#pragma once
// The program's resources, kept as data: dialog templates, string table
// entries, icons and the version information. Each is registered under its
// id by the file that defines it, with a registrar object at namespace scope:
//
//   static const nivora::DialogTemplateRegistrar registered(kMyTemplate);
//
// Registration happens during static initialisation; lookups happen later
// (from DoModal on). The executable and the test programs link the program
// library whole, so a file that holds only a registrar is kept.
#include "platform/framework/WinDefs.h"

#include <string>
#include <vector>

namespace nivora {

// One control of a dialog template. Positions and sizes are dialog units.
struct DialogItem {
    int id;                 // -1 for a control without an id
    const char* className;  // WC_EDITA, WC_BUTTONA, WC_STATICA, WC_COMBOBOXA, UPDOWN_CLASSA
    const char* text;
    int x, y, cx, cy;
    DWORD style;            // WS_CHILD, WS_VISIBLE and the class's own styles
    DWORD exStyle = 0;
    UINT iconId = 0;        // SS_ICON statics: the icon resource shown
};

// The strings a template's init data adds to one combo box, in order.
struct DialogInitEntry {
    int controlId;
    std::vector<std::string> strings;
};

struct DialogTemplate {
    UINT id;
    DWORD style;
    DWORD exStyle;
    int x, y, cx, cy;       // dialog units
    const char* caption;
    int pointSize;          // the dialog font (DS_SETFONT)
    const char* faceName;
    int weight;             // 400 normal
    bool italic;
    int charset;
    bool extended;          // an extended template (DIALOGEX)
    std::vector<DialogItem> items;       // template order: z-order and tab order
    std::vector<DialogInitEntry> init;   // CB_ADDSTRING data
};

void RegisterDialogTemplate(const DialogTemplate& dialogTemplate);
const DialogTemplate* FindDialogTemplate(UINT id);  // nullptr when absent

struct DialogTemplateRegistrar {
    explicit DialogTemplateRegistrar(const DialogTemplate& dialogTemplate)
    {
        RegisterDialogTemplate(dialogTemplate);
    }
};

// String table entries (UTF-8).
void RegisterString(UINT id, const char* text);
const char* FindStringResource(UINT id);  // nullptr when absent

struct StringRegistrar {
    StringRegistrar(UINT id, const char* text) { RegisterString(id, text); }
};

// An icon: images of several sizes, each an XPM (C array of lines).
using XpmImage = const char* const*;
void RegisterIcon(UINT id, std::vector<XpmImage> images);
// The icon's handle; the same for every call, never to be destroyed.
// nullptr when absent.
HICON LoadIconResource(UINT id);

struct IconRegistrar {
    IconRegistrar(UINT id, std::vector<XpmImage> images) { RegisterIcon(id, std::move(images)); }
};

// Version information: the fixed part and one string table.
struct VersionInfo {
    WORD fileVersion[4];
    WORD productVersion[4];
    DWORD flagsMask;
    DWORD flags;
    DWORD fileOS;
    DWORD fileType;
    DWORD fileSubtype;
    DWORD fileDate[2];  // most, then least significant half
    WORD language;   // of the string table and the translation entry
    WORD codePage;
    std::vector<std::pair<std::string, std::string>> strings;  // key, value in order
};

void RegisterVersionInfo(const VersionInfo& info);
const VersionInfo* FindVersionInfo();  // nullptr when none is registered

struct VersionInfoRegistrar {
    explicit VersionInfoRegistrar(const VersionInfo& info) { RegisterVersionInfo(info); }
};

} // namespace nivora

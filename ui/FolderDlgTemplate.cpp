// Template IDD_FOLDER_DIALOG (129): the folder prompt's layout in dialog
// units. "OK" comes first, so it is the first tab stop and takes the focus:
// Enter at once confirms an empty box.
#include "platform/framework/Framework.h"
#include "ui/resource.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const nivora::DialogTemplate kFolderDialog = {
    IDD_FOLDER_DIALOG,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0, 0, 187, 47,
    "正しいパスの入力",
    9, "ＭＳ Ｐゴシック", 400, false, 1,
    false,
    {
        { IDOK, WC_BUTTONA, "OK", 143, 7, 37, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP },
        { IDCANCEL, WC_BUTTONA, "ｷｬﾝｾﾙ", 142, 24, 38, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP },
        { IDC_STATIC, WC_STATICA,
          "保存するフォルダのパスを入力し、OKを押してください。キャンセルを押すと、保存しません。",
          7, 7, 133, 17, kChild | SS_LEFT | WS_GROUP },
        { IDC_FOLDER, WC_EDITA, "", 7, 25, 132, 14, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL },
    },
    {},
};

const nivora::DialogTemplateRegistrar registered(kFolderDialog);

} // namespace

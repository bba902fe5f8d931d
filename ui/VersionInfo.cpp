// The version information of the executable.
#include "platform/framework/Framework.h"

namespace {

const nivora::VersionInfo kVersion = {
    { 3, 0, 0, 5 },
    { 1, 0, 0, 1 },
    0x3F,
    0,
    4,  // 32-bit Windows, as the original declared
    1,  // an application
    0,
    { 0, 0 },
    0x0411,
    0x04B0,
    {
        { "Comments", "タイマー録音ソフト" },
        { "CompanyName", "The Nivora developers" },
        { "FileDescription", "Nivora MFC ｱﾌﾟﾘｹｰｼｮﾝ" },
        { "FileVersion", "3, 0, 0, 5" },
        { "InternalName", "Nivora" },
        { "LegalCopyright", "Copyright (C) The Nivora developers" },
        { "LegalTrademarks", "" },
        { "OriginalFilename", "Nivora.EXE" },
        { "PrivateBuild", "" },
        { "ProductName", "Nivora ｱﾌﾟﾘｹｰｼｮﾝ" },
        { "ProductVersion", "1, 0, 0, 0" },
        { "SpecialBuild", "" },
    },
};

// Registering this table is what lets nivora::FindVersionInfo return it.
const nivora::VersionInfoRegistrar registered(kVersion);

} // namespace

// Saving a stopped take: the device's verdict decides; a refusal brings the
// warning and a prompt for another folder, as often as the user keeps
// answering it.
#include "recording/DeviceCommands.h"
#include "recording/SaveCommand.h"
#include "ui/FolderDlg.h"
#include "ui/RecorderDlg.h"

#include "platform/mci/Mci.h"

void CRecorderDlg::SaveTake(CTime moment, LPCSTR firstVerb)
{
    // Made once: however long the user spends in the prompt, every attempt
    // saves under the moment the caller named.
    const CString fileName = TakeFileName(moment);
    CString command = BuildSaveCommand(firstVerb, m_folder, fileName);
    while (mciSendStringA(command, nullptr, 0, nullptr) != 0) {
        MessageBox("パス名が不正なため保存できません", "保存", MB_ICONWARNING | MB_OK);
        CFolderDlg prompt;
        if (prompt.DoModal() != IDOK)
            return;
        // The folder box keeps its own text; the next transfer from the
        // controls puts it back into m_folder.
        m_folder = prompt.m_folder;
        command = BuildSaveCommand(kSaveVerbRetry, m_folder, fileName);
    }
}

#include "recording/SaveCommand.h"

CString TakeFileName(CTime moment)
{
    return moment.Format("%y_%m%d_%H%M_%S") + ".wav";
}

CString BuildSaveCommand(LPCSTR verb, const CString& folder, const CString& fileName)
{
    CString command(verb);
    command += folder;
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '\\')
        command += '\\';
    command += fileName;
    return command;
}

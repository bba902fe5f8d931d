/*
 * Joins a take's file name, folder and save verb into one command.
 */
#include "recording/SaveCommand.h"

CString TakeFileName(CTime moment)
{
    return moment.Format("%y_%m%d_%H%M_%S") + ".wav";
}

CString SavePath(const CString& folder, const CString& fileName)
{
    CString path(folder);
    // Checked first so an empty folder, which gets a backslash, is never indexed.
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '\\')
        path += '\\';
    path += fileName;
    return path;
}

CString BuildSaveCommand(LPCSTR verb, const CString& folder, const CString& fileName)
{
    return CString(verb) + SavePath(folder, fileName);
}

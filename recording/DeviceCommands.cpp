/*
 * Builds the device's format command by appending each value to its keyword as given, with no
 * quoting and no checks.
 */
#include "recording/DeviceCommands.h"

CString BuildFormatCommand(LPCSTR alias, const CString& bits, const CString& channels,
                           const CString& rate)
{
    CString command("set ");
    command += alias;
    command += " bitspersample ";
    command += bits;
    command += " channels ";
    command += channels;
    command += " samplespersec ";
    command += rate;
    return command;
}

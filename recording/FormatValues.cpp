/*
 * Maps form texts to format values; unmatched texts fall to defaults.
 */
#include "recording/FormatValues.h"

CString BitsValue(const CString& bits)
{
    return bits == "8" ? "8" : "16";
}

CString ChannelCount(const CString& channels)
{
    return channels == "ステレオ" ? "2" : "1";
}
